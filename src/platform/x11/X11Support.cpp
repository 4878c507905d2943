#include "platform/x11/X11Support.h"

#include "platform/Accessibility.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QHash>
#include <QMutex>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <atomic>

namespace X11Support {

namespace {
// The connections under a trap, each with the first error caught and how many traps hold it. Xlib's
// error handler is process-wide and carries no user data, and traps run on several threads at once
// (keys typed on a worker while the main thread reads the window in front), so the state is kept per
// connection under a lock.
struct TrapState
{
    int error = 0;
    int depth = 0;
};
QMutex g_trapsLock;
QHash<Display*, TrapState> g_traps;
std::atomic<XErrorHandler> g_previousHandler { nullptr };

int trapHandler(Display* display, XErrorEvent* error)
{
    {
        QMutexLocker lock(&g_trapsLock);
        const auto trap = g_traps.find(display);
        if (trap != g_traps.end()) {
            if (trap->error == 0)
                trap->error = error->error_code;
            return 0;
        }
    }
    const XErrorHandler previous = g_previousHandler.load();
    return previous ? previous(display, error) : 0;
}

// Our connections, each with whether it was lost and which opening it belongs to. The lock is held
// only to read or change the table, never across an Xlib call that may wait for the server or for
// Xlib's process-wide lock: the thread that grabs the server asks whether its connection was lost.
struct ConnectionState
{
    quint64 opening = 0;
    bool lost = false;
};
QMutex g_connectionsLock;
QHash<Display*, ConnectionState> g_connections;
quint64 g_openings = 0;
std::atomic<XIOErrorHandler> g_previousIOHandler { nullptr };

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
    const XIOErrorHandler previous = g_previousIOHandler.load();
    return previous ? previous(display) : 0;
}

// Stands in for Xlib's exit: once it returns, Xlib marks the connection broken and ignores it.
void connectionLostHandler(Display* display, void*)
{
    {
        QMutexLocker lock(&g_connectionsLock);
        auto entry = g_connections.find(display);
        if (entry == g_connections.end() || entry->lost)
            return;
        entry->lost = true;
    }
    qCWarning(desktopLog).noquote() << "The connection to the X11 display" << DisplayString(display)
                                    << "was lost; the global shortcut is unavailable until the display answers again.";
    NotificationCenter::shared().postOnMainThread(Accessibility::connectionLostNotification);
}

void installIOErrorHandler()
{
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
    g_connections.insert(display, { ++g_openings, false });
    XSetIOErrorExitHandler(display, connectionLostHandler, nullptr);
    return display;
}

void closeDisplay(Display* display)
{
    if (!display)
        return;
    quint64 opening = 0;
    {
        QMutexLocker lock(&g_connectionsLock);
        opening = g_connections.value(display).opening;
    }
    // Stays ours until closed (the handlers above may run inside XCloseDisplay); once it is freed a new
    // connection may get the same address, whose entry is then left alone.
    XCloseDisplay(display);
    QMutexLocker lock(&g_connectionsLock);
    const auto entry = g_connections.find(display);
    if (entry != g_connections.end() && entry->opening == opening)
        g_connections.erase(entry);
}

bool connectionLost(Display* display)
{
    QMutexLocker lock(&g_connectionsLock);
    return g_connections.value(display).lost;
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
{
    // Errors of earlier requests belong to whoever made them.
    XSync(display, False);
    bool outermost = false;
    {
        QMutexLocker lock(&g_trapsLock);
        TrapState& state = g_traps[display];
        m_outerError = state.error;
        state.error = 0;
        outermost = state.depth++ == 0;
    }
    // Stays installed: for connections without a trap it hands over to the handler it replaced, which
    // is taken again whenever someone installed another one meanwhile. A nested trap finds it in place
    // and must not take Xlib's process-wide lock, as it may run under a server grab.
    if (outermost) {
        const XErrorHandler previous = XSetErrorHandler(trapHandler);
        if (previous != trapHandler)
            g_previousHandler = previous;
    }
}

ScopedErrorTrap::~ScopedErrorTrap()
{
    XSync(m_display, False);
    QMutexLocker lock(&g_trapsLock);
    const auto state = g_traps.find(m_display);
    if (--state->depth == 0)
        g_traps.erase(state);
    else
        state->error = m_outerError;
}

int ScopedErrorTrap::sync()
{
    XSync(m_display, False);
    QMutexLocker lock(&g_trapsLock);
    return g_traps.value(m_display).error;
}

ScopedServerGrab::ScopedServerGrab(Display* display)
    : m_trap(display)
    , m_display(display)
{
    XGrabServer(display);
}

ScopedServerGrab::~ScopedServerGrab()
{
    XUngrabServer(m_display);
}

} // namespace X11Support
