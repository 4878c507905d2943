#pragma once

#include <QByteArray>

// Small helpers shared by the X11 backends. Only backend .cpp files include Xlib itself.
typedef struct _XDisplay Display;

namespace X11Support {

// Opens `name` (or $DISPLAY when empty); nullptr when no X server answers. The connection survives
// the server going away: instead of Xlib ending the process, it is marked lost, the loss is logged and
// Accessibility::connectionLostNotification posted, and what is left to do is closeDisplay().
Display* openDisplay(const QByteArray& name);
// Closes a connection from openDisplay(), lost or not.
void closeDisplay(Display* display);
// True once a connection from openDisplay() broke; every later request on it is ignored.
bool connectionLost(Display* display);
bool hasXTest(Display* display);
// True when XInput 2.1 or later is present (raw events reach every root-window listener, grabs or
// not); stores the extension's major opcode.
bool xinput2Opcode(Display* display, int* opcode);

// Catches the X errors of the requests made on `display` while it lives, instead of Xlib's default
// handler, which ends the process. Other connections' errors go to the previous handler. Traps on
// different connections may live on different threads at once.
// The outermost trap on a connection installs the handler, which takes Xlib's process-wide lock: a
// thread of ours in XOpenDisplay holds that lock while it waits for the server. So it is never made
// while this process grabs the server (use ScopedServerGrab, whose trap comes first); traps nested
// in it leave the handler alone.
class ScopedErrorTrap
{
public:
    explicit ScopedErrorTrap(Display* display);
    ~ScopedErrorTrap();
    ScopedErrorTrap(const ScopedErrorTrap&) = delete;
    ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far; returns the first error code (0: none).
    int sync();

private:
    Display* m_display;
    // The error an enclosing trap on the same connection had caught, restored when this one ends.
    int m_outerError = 0;
};

// Grabs the server on `display` while it lives, with a trap made before the grab that catches the
// errors of the requests made under it. Under the grab only this connection is served: nothing in
// between may wait for another connection or for Xlib's process-wide lock (see ScopedErrorTrap).
class ScopedServerGrab
{
public:
    explicit ScopedServerGrab(Display* display);
    ~ScopedServerGrab();
    ScopedServerGrab(const ScopedServerGrab&) = delete;
    ScopedServerGrab& operator=(const ScopedServerGrab&) = delete;

    // The first error of the requests under the grab so far (0: none).
    int sync() { return m_trap.sync(); }

private:
    ScopedErrorTrap m_trap;
    Display* m_display;
};

} // namespace X11Support
