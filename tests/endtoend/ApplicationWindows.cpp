#include "ApplicationWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

bool hasMappedWindowOf(const QByteArray& displayName, qint64 pid)
{
    Display* display = XOpenDisplay(displayName.constData());
    if (!display)
        return false;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(
                    display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &value)
                    == Success
                && value) {
                found = format == 32 && items == 1
                    && static_cast<qint64>(*reinterpret_cast<unsigned long*>(value)) == pid;
                XFree(value);
            }
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return found;
}
