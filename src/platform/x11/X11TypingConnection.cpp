#include "platform/x11/X11TypingConnection.h"

#include "platform/SystemLog.h"
#include "platform/x11/X11Support.h"

#include <poll.h>
#include <unistd.h>

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace X11Typing {

namespace {

// Keys sent while the user holds a modifier come out as shortcuts (Ctrl+h, Alt+f), and while another
// client holds the keyboard grab they go to that client. Both are usually over in a moment (the
// combination that asked for a paste is still being released), so keys wait this long for the
// keyboard to be free before nothing is sent.
constexpr auto kKeyboardFreeWait = std::chrono::milliseconds(1500);
// No event tells us that another client let go of its grab: while waiting, the keyboard is looked at
// again this often, and at once when a modifier's state changes.
constexpr auto kKeyboardRecheckInterval = std::chrono::milliseconds(50);
// Bounds the walk from the focus window up to its top-level window.
constexpr int kMaxWindowDepth = 64;

} // namespace

FocusedWindow readFocus(Display* display, Atom netWmPid, bool withOwner)
{
    X11Support::ScopedErrorTrap trap(display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return {};
    FocusedWindow result;
    Window window = focus;
    for (int depth = 0; depth < kMaxWindowDepth && result.id == 0; ++depth) {
        if (withOwner && !result.ownedByThisProcess) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(
                    display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data)
                    == Success
                && data && format == 32 && count == 1)
                result.ownedByThisProcess = *reinterpret_cast<const unsigned long*>(data) == (unsigned long)getpid();
            if (data)
                XFree(data);
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &childCount))
            return {};
        if (children)
            XFree(children);
        // The focus on a root window itself means no window has it.
        if (parent == None)
            return {};
        if (parent == root)
            result.id = window;
        else
            window = parent;
    }
    if (trap.sync() != 0 || X11Support::connectionLost(display))
        return {};
    return result;
}

bool Connection::lost() const
{
    return X11Support::connectionLost(display);
}

KeyboardSession* Connection::keyboardSession()
{
    if (!keyboard) {
        // Changes noted so far are part of what is read now.
        takeKeyboardMapChange();
        keyboard = std::make_unique<KeyboardSession>(display, lastMappingChange, mappedSpares);
        if (!keyboard->load())
            keyboard.reset();
    }
    return keyboard.get();
}

bool Connection::refreshKeyboard(const XkbStateRec& state)
{
    if (!keyboard)
        return false;
    if ((takeKeyboardMapChange() || !keyboard->readWith(state)) && !keyboard->reload()) {
        // Half read, it would find keys in nothing; it is read anew from scratch next time.
        keyboard.reset();
        return false;
    }
    return true;
}

void Connection::watchKeyboardMap()
{
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &xkbEventBase, &errorBase, &major, &minor))
        return;
    const unsigned int changes = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
}

void Connection::readEvents()
{
    while (!lost() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify)
            keyboardMapChanged = true;
        if (event.type == xkbEventBase) {
            const int kind = reinterpret_cast<const XkbAnyEvent*>(&event)->xkb_type;
            keyboardMapChanged = keyboardMapChanged || kind == XkbMapNotify || kind == XkbNewKeyboardNotify;
        }
    }
}

bool Connection::takeKeyboardMapChange()
{
    XSync(display, False);
    readEvents();
    return std::exchange(keyboardMapChanged, false);
}

MappingClock Connection::sparesReleaseTime() const
{
    MappingClock latest;
    for (const SpareKey& spare : mappedSpares) {
        if (spare.lastKey && (!latest || *spare.lastKey > *latest))
            latest = spare.lastKey;
    }
    if (mappedSpares.empty())
        return std::nullopt;
    return latest ? *latest + kSpareHoldTime : SteadyClock::now();
}

void Connection::clearSpares()
{
    // Hands its spare keycodes over first; read again after the clears, it finds them free.
    keyboard.reset();
    if (mappedSpares.empty())
        return;
    const MappingClock release = sparesReleaseTime();
    waitUntilPassed(release, SteadyClock::duration::zero());
    waitUntilPassed(lastMappingChange, kRemapSettleTime);
    for (const SpareKey& spare : mappedSpares) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, spare.code, 1, &none, 1);
    }
    mappedSpares.clear();
    XSync(display, False);
    lastMappingChange = SteadyClock::now();
}

unsigned int Connection::shortcutModifiers()
{
    unsigned int mask = ControlMask;
    for (const KeySym keysym :
        { XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_Super_L, XK_Super_R, XK_Hyper_L, XK_Hyper_R })
        mask |= XkbKeysymToModifiers(display, keysym);
    return mask;
}

KeyDelivery Connection::keyboardHindrance(XkbStateRec& state)
{
    // Our own grab fails while another client holds one; ours is let go of at once.
    const int grab
        = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (grab == AlreadyGrabbed || grab == GrabFrozen)
        return KeyDelivery::keyboardGrabbed;
    if (grab == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return KeyDelivery::unavailable;
    const bool bending = (state.base_mods | state.latched_mods) != 0 || (state.locked_mods & shortcutModifiers()) != 0;
    return bending ? KeyDelivery::modifiersHeld : KeyDelivery::sent;
}

bool Connection::waitForKeyboardChange(SteadyClock::time_point deadline)
{
    const auto now = SteadyClock::now();
    if (now >= deadline)
        return false;
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<SteadyClock::duration>(deadline - now, kKeyboardRecheckInterval));
    if (XEventsQueued(display, QueuedAfterFlush) == 0) {
        pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
        poll(&descriptor, 1, int(timeout.count()));
    }
    readEvents();
    return true;
}

std::optional<KeyDelivery> Connection::sendTo(quint64 targetWindow, const std::function<bool(const XkbStateRec&)>& keys)
{
    const auto deadline = SteadyClock::now() + kKeyboardFreeWait;
    bool watchingModifiers = false;
    std::optional<KeyDelivery> result;
    while (true) {
        int grabError = 0;
        {
            X11Support::ScopedServerGrab grab(display);
            const bool focused = targetWindow == 0 || readFocus(display, netWmPid, false).id == targetWindow;
            XkbStateRec state {};
            result = focused ? keyboardHindrance(state) : KeyDelivery::targetLost;
            if (result == KeyDelivery::sent && !keys(state))
                result = std::nullopt;
            grabError = grab.sync();
        }
        if (grabError != 0)
            qCWarning(desktopLog) << "The X server refused a request made while keys were sent, error" << grabError;
        // A round trip lets the server serve the clients the grab held up before our next grab:
        // with a mere flush the next key's grab follows at once, and the rest of the desktop
        // (the window manager, a layout switcher, the target's own requests) waits until the whole
        // text is typed.
        XSync(display, False);
        noteAnswer();
        if (lost()) {
            result = KeyDelivery::unavailable;
            break;
        }
        if (result != KeyDelivery::modifiersHeld && result != KeyDelivery::keyboardGrabbed)
            break;
        if (!watchingModifiers) {
            XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask);
            watchingModifiers = true;
        }
        if (!waitForKeyboardChange(deadline))
            break;
    }
    if (watchingModifiers && !lost())
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, 0);
    if (result == KeyDelivery::modifiersHeld)
        qCWarning(desktopLog) << "Modifier keys stayed held; no key is sent, as they would turn the text into "
                                 "shortcuts.";
    else if (result == KeyDelivery::keyboardGrabbed)
        qCWarning(desktopLog) << "Another X client holds the keyboard (a screen locker or an open menu); no key is "
                                 "sent, as it would go there.";
    return result;
}

} // namespace X11Typing
