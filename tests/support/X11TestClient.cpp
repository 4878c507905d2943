#include "support/X11TestClient.h"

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
    XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(m_display, m_window);
    // Without a window manager the map is immediate; focus needs the window viewable.
    XEvent event;
    do
        XWindowEvent(m_display, m_window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
    XSync(m_display, False);
}

X11TestClient::~X11TestClient()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void X11TestClient::fake(const char* keysymName, bool down)
{
    const KeySym keysym = XStringToKeysym(keysymName);
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    XSync(m_display, False);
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

void X11TestClient::grabKey(const char* keysymName, unsigned int modifiers)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    XGrabKey(m_display, code, modifiers, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
}

const QStringList& X11TestClient::received()
{
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        const KeySym keysym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(keysym);
        m_received << QStringLiteral("%1 %2").arg(
            event.type == KeyPress ? QStringLiteral("press") : QStringLiteral("release"),
            QString::fromLatin1(name ? name : "?"));
    }
    return m_received;
}
