#include "platform/x11/X11Support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace X11Support {

namespace {
// The trap in force; Xlib's error handler is process-wide and carries no user data.
Display* g_trappedDisplay = nullptr;
int g_trappedError = 0;
XErrorHandler g_previousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* error)
{
    if (display == g_trappedDisplay) {
        if (g_trappedError == 0)
            g_trappedError = error->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}
} // namespace

Display* openDisplay(const QByteArray& name)
{
    return XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

bool hasXTest(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

bool xinput2Opcode(Display* display, int* opcode)
{
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", opcode, &event, &error))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success)
        return false;
    return major > 2 || (major == 2 && minor >= 1);
}

ScopedErrorTrap::ScopedErrorTrap(Display* display)
    : m_display(display)
    , m_previousDisplay(g_trappedDisplay)
    , m_previousError(g_trappedError)
{
    // Errors of earlier requests belong to whoever made them.
    XSync(display, False);
    g_trappedDisplay = display;
    g_trappedError = 0;
    XErrorHandler previous = XSetErrorHandler(trapHandler);
    m_previousHandler = reinterpret_cast<void*>(previous);
    if (previous != trapHandler)
        g_previousHandler = previous;
}

ScopedErrorTrap::~ScopedErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previousHandler));
    g_trappedDisplay = m_previousDisplay;
    g_trappedError = m_previousError;
}

int ScopedErrorTrap::sync()
{
    XSync(m_display, False);
    return g_trappedError;
}

} // namespace X11Support
