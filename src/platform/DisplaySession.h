#pragma once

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

} // namespace DisplaySession
