/*
 * Answers questions about the machine and its user from text files under two root directories,
 * from uname and from the password database. Nothing is cached: each query reads its source again.
 * The processor queries share one line walker over the cpuinfo text and differ in what they
 * collect and when they stop. A source that cannot be read shows up as an empty string, an empty
 * list or 0, not as an error.
 */
#include "platform/linux/ProcSystemInfo.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <limits>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr qint64 kGiB = 1'073'741'824;

QString readSmallTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text up to its first NUL; invalid UTF-8 is repaired by the decoder. Files under /proc report
    // no size, so read to the end.
    QByteArray bytes = file.readAll();
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// Hands each "key : value" line of cpuinfo text, both trimmed, to `visit` until it returns false.
template <typename Visit> void forEachCpuInfoField(const QString& text, Visit visit)
{
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Splits at the first colon, so a value may contain more of them; lines without one, such
        // as the blank lines between processors, are skipped.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0 && !visit(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()))
            return;
    }
}
} // namespace

SystemInfo& SystemInfo::shared()
{
    static ProcSystemInfo system;
    return system;
}

ProcSystemInfo::ProcSystemInfo(QString procRoot, QString sysRoot)
    : m_procRoot(std::move(procRoot))
    , m_sysRoot(std::move(sysRoot))
{ }

QString ProcSystemInfo::cpuInfo() const
{
    return readSmallTextFile(m_procRoot + QStringLiteral("/cpuinfo"));
}

QString ProcSystemInfo::cpuInfoField(const QString& name) const
{
    QString value;
    forEachCpuInfoField(cpuInfo(), [&](QStringView key, QStringView text) {
        if (key != name)
            return true;
        // The views point into the text that lives only during this walk, so the value is copied
        // out. Stopping here makes the first processor's entry win.
        value = text.toString();
        return false;
    });
    return value;
}

QString ProcSystemInfo::hardwareModel() const
{
    // The comparison is case-sensitive, so the numeric "model" line of a PC does not match and the
    // DMI product name is used there.
    const QString board = cpuInfoField(QStringLiteral("Model"));
    if (!board.isEmpty())
        return board;
    return readSmallTextFile(m_sysRoot + QStringLiteral("/class/dmi/id/product_name")).trimmed();
}

QString ProcSystemInfo::cpuBrandString() const
{
    return cpuInfoField(QStringLiteral("model name"));
}

QString ProcSystemInfo::machine() const
{
    utsname name {};
    if (::uname(&name) != 0)
        return {};
    return QString::fromUtf8(name.machine);
}

qint64 ProcSystemInfo::physicalMemory() const
{
    const QString text = readSmallTextFile(m_procRoot + QStringLiteral("/meminfo"));
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("MemTotal:")))
            continue;
        // 9 is the length of "MemTotal:"; the number comes first and its unit after it.
        const QList<QStringView> parts = line.mid(9).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 kibibytes = parts.isEmpty() ? 0 : parts.first().toLongLong(&ok);
        // The upper bound leaves room for the multiplication by 1024 and for the rounding below
        // without overflow.
        if (!ok || kibibytes <= 0 || kibibytes > std::numeric_limits<qint64>::max() / 1024 - kGiB)
            return 0;
        const qint64 bytes = kibibytes * 1024;
        // Rounds up to whole GiB, as the kernel reports less than what is installed: 16303428 kB
        // is about 15.5 GiB and gives 16 GiB, while exactly 16 GiB stays 16.
        return (bytes + kGiB - 1) / kGiB * kGiB;
    }
    return 0;
}

int ProcSystemInfo::coreCount() const
{
    // Each processor entry begins with its "processor" line; a PC's also says on which package and
    // core it runs, and the second thread of a core repeats that pair.
    QSet<QString> cores;
    int processors = 0;
    QString package;
    QString core;
    const auto endProcessor = [&] {
        // Files the entry just finished. Without a core id it counts as a core of its own under
        // its negative number, which cannot equal a "package/core" key. Four processors with the
        // pairs 0/0, 0/1, 0/0 and 0/1 make 2 cores; four without core ids make 4.
        if (processors > 0)
            cores.insert(core.isEmpty() ? QString::number(-processors) : package + QLatin1Char('/') + core);
    };
    forEachCpuInfoField(cpuInfo(), [&](QStringView key, QStringView value) {
        // Older 32-bit ARM kernels also print a "Processor" line naming the chip.
        if (key == QLatin1String("processor")) {
            // The previous entry has to be filed before the counter moves on and its ids are
            // cleared.
            endProcessor();
            ++processors;
            package.clear();
            core.clear();
        } else if (key == QLatin1String("physical id")) {
            package = value.toString();
        } else if (key == QLatin1String("core id")) {
            core = value.toString();
        }
        return true;
    });
    // No further "processor" line follows the last entry, so it is filed here.
    endProcessor();
    return int(cores.size());
}

int ProcSystemInfo::processorCount() const
{
    // Counts hardware threads, so two threads of one core count twice here but once in
    // coreCount().
    int processors = 0;
    forEachCpuInfoField(cpuInfo(), [&processors](QStringView key, QStringView) {
        if (key == QLatin1String("processor"))
            ++processors;
        return true;
    });
    return processors;
}

QStringList ProcSystemInfo::cpuFeatures() const
{
    QStringList features;
    forEachCpuInfoField(cpuInfo(), [&features](QStringView key, QStringView value) {
        // x86 kernels name the line "flags", ARM ones "Features". The walk ends at the first such
        // line, so the list is not repeated for every processor.
        if (key != QLatin1String("flags") && key != QLatin1String("Features"))
            return true;
        for (QStringView word : value.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            features.append(word.toString());
        return false;
    });
    return features;
}

QString ProcSystemInfo::fullUserName() const
{
    passwd entry {};
    passwd* found = nullptr;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16 KiB is the start then.
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    // ERANGE means the entry did not fit, so the buffer doubles until it does or has reached 1
    // MiB; past that the entry counts as not found.
    while (
        ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    if (!found) {
        // A uid without an entry, as in some containers: the name the session was started under.
        return QString::fromLocal8Bit(qgetenv("USER"));
    }
    // The entry's strings point into the buffer, so they are copied before it goes away.
    return fullUserNameFrom(QByteArray(entry.pw_gecos ? entry.pw_gecos : ""), QByteArray(entry.pw_name));
}

QString ProcSystemInfo::fullUserNameFrom(const QByteArray& gecos, const QByteArray& loginName)
{
    // The full name is the part before the first comma: "Full Name,Room 5,," gives "Full Name",
    // while ",,," leaves nothing and gives the login name.
    const qsizetype comma = gecos.indexOf(',');
    const QString name = QString::fromUtf8(comma >= 0 ? gecos.left(comma) : gecos).trimmed();
    return name.isEmpty() ? QString::fromUtf8(loginName) : name;
}
