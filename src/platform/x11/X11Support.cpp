#include "platform/x11/X11Support.h"

#include "platform/Accessibility.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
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

// Our connections, each with whether it was lost. Recursive: Xlib may call the handlers below from
// inside XCloseDisplay while closeDisplay() holds the lock.
QRecursiveMutex g_connectionsLock;
QHash<Display*, bool> g_connections;
XIOErrorHandler g_previousIOHandler = nullptr;

// Xlib's I/O error handler is process-wide (Qt installs its own for its connection). For our
// connections it returns, so that Xlib goes on to the connection's exit handler below; any other
// connection is left to the previous handler, which ends the process as before.
int ioErrorHandler(Display* display)
{
    {
        QMutexLocker lock(&g_connectionsLock);
        if (g_connections.contains(display))
            return 0;
    }
    return g_previousIOHandler ? g_previousIOHandler(display) : 0;
}

// Stands in for Xlib's exit: once it returns, Xlib marks the connection broken and ignores it.
void connectionLostHandler(Display* display, void*)
{
    {
        QMutexLocker lock(&g_connectionsLock);
        auto entry = g_connections.find(display);
        if (entry == g_connections.end() || entry.value())
            return;
        entry.value() = true;
    }
    qCWarning(debugLog).noquote() << "The connection to the X11 display" << DisplayString(display)
                                  << "was lost; the global shortcut is unavailable until the display answers again.";
    NotificationCenter::shared().postOnMainThread(Accessibility::connectionLostNotification);
}

void installIOErrorHandler()
{
    QMutexLocker lock(&g_connectionsLock);
    const XIOErrorHandler previous = XSetIOErrorHandler(ioErrorHandler);
    if (previous != ioErrorHandler)
        g_previousIOHandler = previous;
}
} // namespace

Display* openDisplay(const QByteArray& name)
{
    // Again at every open: a handler installed after ours (a new Qt connection) would end the process.
    installIOErrorHandler();
    Display* display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return nullptr;
    QMutexLocker lock(&g_connectionsLock);
    g_connections.insert(display, false);
    XSetIOErrorExitHandler(display, connectionLostHandler, nullptr);
    return display;
}

void closeDisplay(Display* display)
{
    if (!display)
        return;
    // Held until the entry is gone, so that no new connection reuses the address meanwhile.
    QMutexLocker lock(&g_connectionsLock);
    XCloseDisplay(display);
    g_connections.remove(display);
}

bool connectionLost(Display* display)
{
    QMutexLocker lock(&g_connectionsLock);
    return g_connections.value(display, false);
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
