/*
 * Injects keys into an X server and reads back, over the same connection, which key events its own
 * window got. The constructor returns once the window is mapped and focused, or at once when the
 * display can't be opened, so callers check isOpen() before using the rest. received() moves
 * waiting events from the connection into a list that grows for the object's lifetime, and the
 * keys held down are tracked so that destruction can release them.
 */
#include "support/X11TestClient.h"

#include "platform/x11/X11Support.h"

#include <QString>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

X11TestClient::X11TestClient(const QByteArray& displayName)
    : m_display(XOpenDisplay(displayName.constData()))
{
    if (!m_display)
        return;
    const Window root = DefaultRootWindow(m_display);
    m_window = XCreateSimpleWindow(m_display, root, 0, 0, 200, 200, 0, 0, 0);
    // Must come before the map request: without StructureNotifyMask selected, MapNotify would not
    // be sent and the loop below would wait forever.
    XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(m_display, m_window);
    // Without a window manager the map is immediate; focus needs the window viewable.
    XEvent event;
    do
        XWindowEvent(m_display, m_window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    focus();
}

void X11TestClient::focus()
{
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

X11TestClient::~X11TestClient()
{
    if (!m_display)
        return;
    // Walks a copy, because release() removes the key from m_held through fake().
    for (const QByteArray& key : QList<QByteArray>(m_held))
        release(key.constData());
    XCloseDisplay(m_display);
}

void X11TestClient::fake(const char* keysymName, bool down)
{
    const KeySym keysym = XStringToKeysym(keysymName);
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
    // Removing first keeps one entry per key even when it is pressed twice in a row; a release
    // leaves none.
    m_held.removeAll(QByteArray(keysymName));
    if (down)
        m_held << QByteArray(keysymName);
}

void X11TestClient::press(const char* keysymName)
{
    fake(keysymName, true);
}

void X11TestClient::release(const char* keysymName)
{
    fake(keysymName, false);
}

void X11TestClient::tap(const char* keysymName)
{
    press(keysymName);
    release(keysymName);
}

bool X11TestClient::grabKey(const char* keysymName, unsigned int modifiers)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    // XGrabKey has no reply; a conflict comes back later as an X error. So the trap is set before
    // the request, and sync() collects the error before the result is judged.
    X11Support::ScopedErrorTrap trap(m_display);
    XGrabKey(m_display, code, modifiers, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
    return trap.sync() == 0;
}

bool X11TestClient::grabKeyboard()
{
    return XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

void X11TestClient::releaseKeyboard()
{
    XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
}

bool X11TestClient::moveModifierKey(const char* keysymName, int index)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map || code == 0)
        return false;
    // Clears the key from all eight modifiers, so it ends up under `index` alone. Each edit may
    // return a different map, hence the reassignment.
    for (int modifier = ShiftMapIndex; modifier <= Mod5MapIndex; ++modifier)
        map = XDeleteModifiermapEntry(map, code, modifier);
    map = XInsertModifiermapEntry(map, code, index);
    const int status = XSetModifierMapping(m_display, map);
    XFreeModifiermap(map);
    XSync(m_display, False);
    return status == MappingSuccess;
}

const QStringList& X11TestClient::received()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        // Index 0 is the unshifted keysym, so Shift with the A key still records "press a".
        const KeySym keysym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(keysym);
        m_received << QStringLiteral("%1 %2").arg(
            event.type == KeyPress ? QStringLiteral("press") : QStringLiteral("release"),
            QString::fromLatin1(name ? name : "?"));
    }
    return m_received;
}
