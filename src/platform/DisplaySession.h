#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

// Whether the program has a desktop to show itself on. Without one Qt ends the process with an
// abort and a message about reinstalling, so the entry asks first and explains.
namespace DisplaySession {

// The message for a start without a display, or nothing when the program can start: an X display
// (by DISPLAY or "-display") or a Wayland compositor is named, or a platform that draws without one
// (offscreen, minimal, ...) is chosen with "-platform" or QT_QPA_PLATFORM. `arguments` are the command
// line as given.
std::optional<QString> missingDisplayMessage(const QStringList& arguments, const QProcessEnvironment& environment);

// A Wayland session (XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY set): the global shortcut and
// synthesized keys go through the desktop portals, since X11 reaches only XWayland's windows there.
bool isWaylandSession(const QProcessEnvironment& environment);

// The Qt platform to start on when the user chose none: "xcb" on a Wayland session with XWayland, so
// the recording overlays can stay above other windows without taking the focus; nothing otherwise
// (no XWayland, or a platform chosen with "-platform" or QT_QPA_PLATFORM).
std::optional<QByteArray> preferredPlatform(const QStringList& arguments, const QProcessEnvironment& environment);

} // namespace DisplaySession
