#include "platform/linux/ProcSystemInfo.h"

#include <QFile>
#include <limits>
#include <sys/utsname.h>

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

QString ProcSystemInfo::cpuInfoField(const QString& name) const
{
    const QString text = readSmallTextFile(m_procRoot + QStringLiteral("/cpuinfo"));
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0 && line.left(colon).trimmed() == name)
            return line.mid(colon + 1).trimmed().toString();
    }
    return {};
}

QString ProcSystemInfo::hardwareModel() const
{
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
        const QList<QStringView> parts = line.mid(9).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 kibibytes = parts.isEmpty() ? 0 : parts.first().toLongLong(&ok);
        if (!ok || kibibytes <= 0 || kibibytes > std::numeric_limits<qint64>::max() / 1024 - kGiB)
            return 0;
        const qint64 bytes = kibibytes * 1024;
        return (bytes + kGiB - 1) / kGiB * kGiB;
    }
    return 0;
}
