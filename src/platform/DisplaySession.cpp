/*
 * Judges from the command line and environment alone whether Qt can start and on which platform,
 * without opening a display. missingDisplayMessage() and preferredPlatform() share optionValue(),
 * so both read "-platform" the same way. Nothing is changed here; acting on the answers is left to
 * the caller.
 */
#include "platform/DisplaySession.h"

namespace DisplaySession {

namespace {
// The Qt platforms that need a desktop session; every other one draws on its own.
bool needsSession(const QString& platform)
{
    // Drops the plugin's parameters after the colon, so "xcb:name=value" is judged as "xcb". An
    // empty name means no choice was made and counts as needing a session.
    const QString name = platform.section(u':', 0, 0).trimmed();
    return name.isEmpty() || name == u"xcb" || name.startsWith(u"wayland");
}

// The value of an option of the command line, as Qt reads it ("-name value" or "--name value").
std::optional<QString> optionValue(const QStringList& arguments, QStringView name)
{
    // Starts past the program name and stops one short of the end, so a trailing "-platform"
    // without a value is ignored. The first match wins.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        QStringView argument = arguments.at(i);
        if (argument.startsWith(u"--"))
            argument = argument.mid(1);
        if (argument.startsWith(u'-') && argument.mid(1) == name)
            return arguments.at(i + 1);
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> missingDisplayMessage(const QStringList& arguments, const QProcessEnvironment& environment)
{
    // The X11 platform also takes its display from "-display name".
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || !optionValue(arguments, u"display").value_or(QString()).isEmpty())
        return std::nullopt;
    const QString platforms
        = optionValue(arguments, u"platform").value_or(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
    // The list may name several platforms: "xcb;offscreen" passes because offscreen needs no
    // session. An empty string splits into one empty name, which does need one.
    for (const QString& platform : platforms.split(u';')) {
        if (!needsSession(platform))
            return std::nullopt;
    }
    return QStringLiteral(
        "Sayloren needs a graphical desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from "
        "your desktop's application menu or from a terminal inside your desktop session; over SSH, connect with "
        "X forwarding (ssh -X) or set DISPLAY to a running X server.");
}

bool isWaylandSession(const QProcessEnvironment& environment)
{
    return environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland"
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

std::optional<QByteArray> preferredPlatform(const QStringList& arguments, const QProcessEnvironment& environment)
{
    if (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return std::nullopt;
    // "-platform" counts as a choice even when its value is empty, while an empty QT_QPA_PLATFORM
    // does not.
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() || optionValue(arguments, u"platform"))
        return std::nullopt;
    return QByteArrayLiteral("xcb");
}

} // namespace DisplaySession
