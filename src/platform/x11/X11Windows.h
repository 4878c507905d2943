#pragma once

#include "platform/Workspace.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Reading top-level windows' properties, shared by the X11 backends. Requests made here may fail
// with BadWindow when the window vanishes: callers hold an X11Support::ScopedErrorTrap.
typedef struct _XDisplay Display;

namespace X11Windows {

struct Property
{
    int format = 0;
    QByteArray bytes; // format 8
    std::vector<unsigned long> items; // formats 16 and 32 (Xlib hands them over as longs)
};

// Absent when the window lacks the property or has it with another type (`type` 0 takes any).
std::optional<Property> readProperty(
    Display* display, unsigned long window, unsigned long property, unsigned long type, long maxItems = 1024);
// A text property without trailing NULs; absent when missing or empty.
std::optional<QString> readText(Display* display, unsigned long window, unsigned long property, unsigned long type);
// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME. Absent when the window has neither; an empty
// title stays empty.
std::optional<QString> title(Display* display, unsigned long window);
// The application that owns the window, named as Workspace names it: its bundle identifier (from the
// desktop id, WM_CLASS and the executable of its local process), WM_CLASS or executable as its
// name, and its process id.
RunningApplication application(Display* display, unsigned long window);

} // namespace X11Windows
