#include "platform/DisplaySession.h"

namespace DisplaySession {

namespace {
// The Qt platforms that need a desktop session; every other one draws on its own.
bool needsSession(const QString& platform)
{
    const QString name = platform.section(u':', 0, 0).trimmed();
    return name.isEmpty() || name == u"xcb" || name.startsWith(u"wayland");
}

// The platform list the command line chooses, as Qt reads it ("-platform name" or "--platform name").
std::optional<QString> platformArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == u"-platform" || arguments.at(i) == u"--platform")
            return arguments.at(i + 1);
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> missingDisplayMessage(const QStringList& arguments, const QProcessEnvironment& environment)
{
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::nullopt;
    const QString platforms
        = platformArgument(arguments).value_or(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
    for (const QString& platform : platforms.split(u';')) {
        if (!needsSession(platform))
            return std::nullopt;
    }
    return QStringLiteral(
        "Sayloren needs a graphical desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from "
        "your desktop's application menu or from a terminal inside your desktop session; over SSH, connect with "
        "X forwarding (ssh -X) or set DISPLAY to a running X server.");
}

} // namespace DisplaySession
