/*
 * Starts the program at login through a desktop entry file, which is also the only record of the
 * setting: status() reads it anew, registering replaces it whole, and unregistering deletes it.
 * The command passes through two layers. Writing quotes the program path and then applies the
 * string escapes; reading undoes the escapes while it parses the keys, and only then the quotes. A
 * change to one direction needs its mirror in the other.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "platform/DBusUserNotifications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The keys of the [Desktop Entry] group, with the string escapes (\s \n \t \r \\) undone.
QHash<QString, QString> desktopEntryKeys(const QByteArray& bytes)
{
    QHash<QString, QString> keys;
    bool inEntryGroup = false;
    for (const QString& rawLine : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntryGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // An index of -1 is a line without an equals sign and 0 one without a key; both are passed
        // over, as are the keys of other groups.
        if (!inEntryGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString raw = line.mid(equals + 1).trimmed();
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
                value.append(c);
                continue;
            }
            // Both characters are consumed in one step, so an escaped backslash followed by n
            // gives a backslash and an n, not a line break. An unknown pair such as \$ stays
            // whole, for execProgram to undo inside quotes.
            const QChar next = raw.at(++i);
            if (next == QLatin1Char('s'))
                value.append(QLatin1Char(' '));
            else if (next == QLatin1Char('n'))
                value.append(QLatin1Char('\n'));
            else if (next == QLatin1Char('t'))
                value.append(QLatin1Char('\t'));
            else if (next == QLatin1Char('r'))
                value.append(QLatin1Char('\r'));
            else if (next == QLatin1Char('\\'))
                value.append(QLatin1Char('\\'));
            else
                value.append(QLatin1Char('\\')).append(next);
        }
        // The first of a repeated key counts, as desktops read it.
        if (!keys.contains(key))
            keys.insert(key, value);
    }
    return keys;
}

// A bare name is searched on PATH. A path has to be absolute, since a relative one would depend on
// the working folder; the file test keeps out folders, which carry execute permission too.
bool isExecutableProgram(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

LoginItem& LoginItem::shared()
{
    // Built at the first call and kept, so that call has to come after the QCoreApplication
    // exists: the executable's path is taken from it.
    static XdgAutostartLoginItem item(
        XdgAutostartLoginItem::defaultAutostartDir(), QCoreApplication::applicationFilePath());
    return item;
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString autostartDir, QString executable)
    : m_autostartDir(std::move(autostartDir))
    , m_executable(std::move(executable))
{ }

QString XdgAutostartLoginItem::defaultAutostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::entryPath() const
{
    return m_autostartDir + QLatin1Char('/') + QString::fromLatin1(DBusUserNotifications::kDesktopEntry)
        + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItem::execProgram(const QString& execValue)
{
    QString program;
    qsizetype i = 0;
    if (execValue.startsWith(QLatin1Char('"'))) {
        bool closed = false;
        for (i = 1; i < execValue.size(); ++i) {
            const QChar c = execValue.at(i);
            if (c == QLatin1Char('\\') && i + 1 < execValue.size()) {
                program.append(execValue.at(++i));
            } else if (c == QLatin1Char('"')) {
                closed = true;
                break;
            } else {
                program.append(c);
            }
        }
        // Without a closing quote the command is malformed; the empty result makes status() report
        // notRegistered.
        if (!closed)
            return {};
    } else {
        while (i < execValue.size() && execValue.at(i) != QLatin1Char(' ') && execValue.at(i) != QLatin1Char('\t'))
            program.append(execValue.at(i++));
    }
    // Undoes the doubling of percent signs: /opt/50%%/app is the file /opt/50%/app.
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QString XdgAutostartLoginItem::execValue(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = program;
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool needsQuotes = false;
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted.append(QLatin1Char('\\'));
            quoted.append(c);
        }
        argument = quoted + QLatin1Char('"');
    }
    // The string escapes come on top of the quoting: a backslash is written twice more.
    QString escaped;
    // For /opt/my $app the quoting gives "/opt/my \$app" and this step "/opt/my \\$app";
    // desktopEntryKeys and execProgram turn it back in the reverse order.
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\'))
            escaped.append(QStringLiteral("\\\\"));
        else if (c == QLatin1Char('\n'))
            escaped.append(QStringLiteral("\\n"));
        else if (c == QLatin1Char('\t'))
            escaped.append(QStringLiteral("\\t"));
        else if (c == QLatin1Char('\r'))
            escaped.append(QStringLiteral("\\r"));
        else
            escaped.append(c);
    }
    return escaped;
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    const QHash<QString, QString> keys = desktopEntryKeys(file.readAll());
    // A missing key reads as an empty string: without Hidden or X-GNOME-Autostart-enabled the
    // entry still counts as on, without Type or Exec it does not.
    const bool started = keys.value(QStringLiteral("Type")) == QLatin1String("Application")
        && keys.value(QStringLiteral("Hidden")) != QLatin1String("true")
        && keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false")
        && isExecutableProgram(execProgram(keys.value(QStringLiteral("Exec"))));
    return started ? Status::enabled : Status::notRegistered;
}

Expected<void> XdgAutostartLoginItem::registerItem()
{
    if (!QDir().mkpath(m_autostartDir))
        return unexpected(Error(QStringLiteral("The folder %1 cannot be made.").arg(m_autostartDir)));
    // Both values go into one arg() call, which does not look for placeholders in the text it
    // inserts. With chained calls a %2 in the program's path would be replaced by the icon name.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Sayloren\n"
                                         "Comment=Speak, and the text appears in the application in front\n"
                                         "Exec=%1\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(m_executable), QString::fromLatin1(DBusUserNotifications::kDesktopEntry));
    // Written to a temporary file that commit() renames into place, so a failed write leaves the
    // earlier entry as it was.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly))
        return unexpected(Error(file.errorString()));
    const QByteArray bytes = entry.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return unexpected(Error(file.errorString()));
    return {};
}

Expected<void> XdgAutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    // exists() follows links and is false for a link whose target is gone; that link is an entry
    // too and is removed. No entry at all counts as success.
    if (!file.exists() && !QFileInfo(entryPath()).isSymLink())
        return {};
    if (!file.remove())
        return unexpected(Error(file.errorString()));
    return {};
}

QString XdgAutostartLoginItem::location() const
{
    const QString home = QDir::homePath();
    const QString folder = QDir::cleanPath(m_autostartDir);
    // The slash keeps /home/ab from matching /home/abc. With home /home/ab,
    // /home/ab/.config/autostart is shown as ~/.config/autostart.
    if (!home.isEmpty() && home != QStringLiteral("/")
        && (folder == home || folder.startsWith(home + QLatin1Char('/'))))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}
