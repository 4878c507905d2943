/*
 * Watches the keyboard of a whole X11 display and reports each key as an EventTapEvent, optionally
 * keeping one key from other applications. createTap() opens two connections and hands them to a
 * port object: one receives raw key events, the other holds the key grab. Socket notifiers and
 * queued calls lead into drainEvents(), which filters out keys this process sent, and
 * handleRawKey() updates the held keys and modifiers before it calls the callback. Two keysym
 * tables translate between X keys and the virtual key codes used outside. Once either connection
 * is lost, the port stays silent for good.
 */
#include "platform/x11/X11EventTap.h"

#include "platform/SystemLog.h"
#include "platform/x11/X11OwnKeys.h"
#include "platform/x11/X11Support.h"

#include <QGuiApplication>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>
#include <array>

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace X11KeyTranslation {

namespace {
struct KeyPair
{
    quint32 keyCode;
    KeySym keysym;
};

// ANSI layout key codes of the other platform against the unshifted keysym of the same key.
constexpr KeyPair kKeys[] = {
    { 0, XK_a },
    { 1, XK_s },
    { 2, XK_d },
    { 3, XK_f },
    { 4, XK_h },
    { 5, XK_g },
    { 6, XK_z },
    { 7, XK_x },
    { 8, XK_c },
    { 9, XK_v },
    { 11, XK_b },
    { 12, XK_q },
    { 13, XK_w },
    { 14, XK_e },
    { 15, XK_r },
    { 16, XK_y },
    { 17, XK_t },
    { 18, XK_1 },
    { 19, XK_2 },
    { 20, XK_3 },
    { 21, XK_4 },
    { 22, XK_6 },
    { 23, XK_5 },
    { 24, XK_equal },
    { 25, XK_9 },
    { 26, XK_7 },
    { 27, XK_minus },
    { 28, XK_8 },
    { 29, XK_0 },
    { 30, XK_bracketright },
    { 31, XK_o },
    { 32, XK_u },
    { 33, XK_bracketleft },
    { 34, XK_i },
    { 35, XK_p },
    { 36, XK_Return },
    { 37, XK_l },
    { 38, XK_j },
    { 39, XK_apostrophe },
    { 40, XK_k },
    { 41, XK_semicolon },
    { 42, XK_backslash },
    { 43, XK_comma },
    { 44, XK_slash },
    { 45, XK_n },
    { 46, XK_m },
    { 47, XK_period },
    { 48, XK_Tab },
    { 49, XK_space },
    { 50, XK_grave },
    { 51, XK_BackSpace },
    { 53, XK_Escape },
    { 54, XK_Super_R },
    { 55, XK_Super_L },
    { 56, XK_Shift_L },
    { 57, XK_Caps_Lock },
    { 58, XK_Alt_L },
    { 59, XK_Control_L },
    { 60, XK_Shift_R },
    { 61, XK_Alt_R },
    { 62, XK_Control_R },
    { 64, XK_F17 },
    { 65, XK_KP_Decimal },
    { 67, XK_KP_Multiply },
    { 69, XK_KP_Add },
    { 71, XK_Num_Lock },
    { 75, XK_KP_Divide },
    { 76, XK_KP_Enter },
    { 78, XK_KP_Subtract },
    { 79, XK_F18 },
    { 80, XK_F19 },
    { 81, XK_KP_Equal },
    { 82, XK_KP_0 },
    { 83, XK_KP_1 },
    { 84, XK_KP_2 },
    { 85, XK_KP_3 },
    { 86, XK_KP_4 },
    { 87, XK_KP_5 },
    { 88, XK_KP_6 },
    { 89, XK_KP_7 },
    { 90, XK_F20 },
    { 91, XK_KP_8 },
    { 92, XK_KP_9 },
    { 96, XK_F5 },
    { 97, XK_F6 },
    { 98, XK_F7 },
    { 99, XK_F3 },
    { 100, XK_F8 },
    { 101, XK_F9 },
    { 103, XK_F11 },
    { 105, XK_F13 },
    { 106, XK_F16 },
    { 107, XK_F14 },
    { 109, XK_F10 },
    { 111, XK_F12 },
    { 113, XK_F15 },
    { 114, XK_Insert },
    { 115, XK_Home },
    { 116, XK_Prior },
    { 117, XK_Delete },
    { 118, XK_F4 },
    { 119, XK_End },
    { 120, XK_F2 },
    { 121, XK_Next },
    { 122, XK_F1 },
    { 123, XK_Left },
    { 124, XK_Right },
    { 125, XK_Down },
    { 126, XK_Up },
};

// Keysyms that some layouts put on the same physical keys.
constexpr KeyPair kAliases[] = {
    { 58, XK_Meta_L },
    { 61, XK_Meta_R },
    { 65, XK_KP_Delete },
    { 82, XK_KP_Insert },
    { 83, XK_KP_End },
    { 84, XK_KP_Down },
    { 85, XK_KP_Next },
    { 86, XK_KP_Left },
    { 87, XK_KP_Begin },
    { 88, XK_KP_Right },
    { 89, XK_KP_Home },
    { 91, XK_KP_Up },
    { 92, XK_KP_Prior },
};
} // namespace

// Compares exact keysyms, so the caller must pass the unshifted one: XK_a gives 0, while XK_A
// matches nothing. The aliases let a keypad key keep its code whichever keysym comes first on it:
// XK_KP_1 and XK_KP_End both give 83.
quint32 virtualKeyForKeysym(unsigned long keysym)
{
    for (const KeyPair& pair : kKeys) {
        if (pair.keysym == keysym)
            return pair.keyCode;
    }
    for (const KeyPair& pair : kAliases) {
        if (pair.keysym == keysym)
            return pair.keyCode;
    }
    return VirtualKey::unknown;
}

// Searches kKeys alone, so an alias does not survive the way back: XK_KP_End becomes 83, and 83
// becomes XK_KP_1. Key code 0 is the letter a, so it must not be taken to mean "no key".
unsigned long keysymForVirtualKey(quint32 keyCode)
{
    for (const KeyPair& pair : kKeys) {
        if (pair.keyCode == keyCode)
            return pair.keysym;
    }
    return NoSymbol;
}

} // namespace X11KeyTranslation

// Folds letters to lower case first, as the tables hold unshifted keysyms: XK_A becomes XK_a and
// gives 0. A shifted digit has no such form, so XK_exclam stays as it is and gives
// VirtualKey::unknown.
quint32 EventTap::virtualKeyForKeysym(quint32 keysym)
{
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keysym, &lower, &upper);
    return X11KeyTranslation::virtualKeyForKeysym(lower);
}

// Prefers the physical key over the keysym it produced: with Shift+1 on a US layout the keysym is
// XK_exclam, but the key's first level is XK_1, which gives 18. The keysym decides only when there
// is no X11 display, the scan code is out of range or the key has no first-level keysym.
quint32 EventTap::virtualKeyForKeyEvent(quint32 nativeScanCode, quint32 keysym)
{
    // The native interface is null when Qt runs on another platform plugin, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    // X key codes lie in 8…255; anything else is no key of this display.
    if (display && nativeScanCode >= 8 && nativeScanCode <= 255) {
        const KeySym first = XkbKeycodeToKeysym(display, KeyCode(nativeScanCode), 0, 0);
        if (first != NoSymbol)
            return X11KeyTranslation::virtualKeyForKeysym(first);
    }
    return virtualKeyForKeysym(keysym);
}

namespace {

using namespace X11KeyTranslation;

// The range stops at 89 because 90 is F20 in kKeys; 91 and 92 continue the keypad digits. Num Lock
// (71) is not counted.
bool isKeypadKey(quint32 keyCode)
{
    return keyCode == 65 || keyCode == 67 || keyCode == 69 || keyCode == 75 || keyCode == 76 || keyCode == 78
        || (keyCode >= 81 && keyCode <= 89) || keyCode == 91 || keyCode == 92;
}

// Owns both connections and closes them on destruction. The swallowed key and the enabled state
// are independent: a grab exists only while both are set, and m_grabHeld tells whether the server
// granted it.
class X11EventTapPort final : public QObject, public EventTapPort
{
public:
    X11EventTapPort(
        Display* display, Display* grabDisplay, int xiOpcode, quint64 eventMask, EventTap::Callback callback)
        : m_display(display)
        , m_grabDisplay(grabDisplay)
        , m_root(DefaultRootWindow(display))
        , m_xiOpcode(xiOpcode)
        , m_eventMask(eventMask)
        , m_callback(std::move(callback))
    {
        readModifierMasks();
        XkbStateRec state {};
        // Later events only toggle this state, so it has to start from what the server has now.
        if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success)
            m_capsLocked = state.locked_mods & LockMask;

        unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(maskBits, XI_RawKeyPress);
        XISetMask(maskBits, XI_RawKeyRelease);
        // Device ids are given anew when keyboards come and go: the XTest ones are looked up again.
        unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchyBits, XI_HierarchyChanged);
        // Master devices alone are selected for keys, since each press would otherwise be reported
        // for the physical keyboard and again for its master. Hierarchy changes can only be
        // selected for all devices.
        XIEventMask masks[] = { { XIAllMasterDevices, int(sizeof(maskBits)), maskBits },
            { XIAllDevices, int(sizeof(hierarchyBits)), hierarchyBits } };
        XISelectEvents(m_display, m_root, masks, 2);
        m_xtestDeviceAtom = XInternAtom(m_display, "XTEST Device", False);
        // The selection must be in force before the caller relies on the tap.
        XSync(m_display, False);

        m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { drainEvents(); });
        m_grabNotifier = new QSocketNotifier(ConnectionNumber(m_grabDisplay), QSocketNotifier::Read, this);
        QObject::connect(m_grabNotifier, &QSocketNotifier::activated, this, [this] { drainEvents(); });
        // The round trips above may have queued events already. Draining through a queued call
        // also keeps the callback from running inside the constructor.
        scheduleDrain();
    }

    ~X11EventTapPort() override
    {
        // The notifiers watch the connections' sockets, so they go before the connections close.
        // The pointers are cleared because ungrab() may reach checkConnection(), which would
        // otherwise touch deleted notifiers.
        delete m_notifier;
        m_notifier = nullptr;
        delete m_grabNotifier;
        m_grabNotifier = nullptr;
        ungrab();
        X11Support::closeDisplay(m_grabDisplay);
        X11Support::closeDisplay(m_display);
    }

    // A grab that fails does not undo the enabling: events are still reported, but the key also
    // reaches other applications.
    void setEnabled(bool enabled) override
    {
        if (m_enabled == enabled)
            return;
        m_enabled = enabled;
        if (enabled)
            grab();
        else
            ungrab();
    }

    bool isEnabled() const override { return m_enabled; }

    bool setSwallowedKey(std::optional<SwallowedKey> key) override
    {
        // Setting the same key again does not retry a failed grab; it reports the present state.
        // While the tap is disabled the answer is true, as the grab is only tried in setEnabled().
        if (key == m_swallowed)
            return m_grabHeld || !m_enabled || !key;
        // The old grab must go first: grab() returns early while m_grabHeld is set, and the new
        // key would never be taken.
        ungrab();
        m_swallowed = key;
        return m_enabled ? grab() : true;
    }

private:
    // Which of Mod1..Mod5 carry Alt, Super and Num Lock differs between keymaps.
    void readModifierMasks()
    {
        XModifierKeymap* map = XGetModifierMapping(m_display);
        if (!map)
            return;
        // The modifier map lists key codes, not keysyms. A keysym missing from the keyboard gives
        // 0 here, which is also the filler of unused map slots, so zeros are skipped below lest
        // they match.
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        const KeyCode super = XKeysymToKeycode(m_display, XK_Super_L);
        const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
        // Shift, Lock and Control have fixed rows, so only the five others are searched. A key
        // found in none of them leaves its mask as it was, at first the usual Mod1, Mod4 or Mod2.
        for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                // The map is one flat array with max_keypermod entries per modifier: with 4 per
                // modifier, Mod1 (index 3) starts at entry 12. Its mask is 1 << 3 = 8, which is
                // Mod1Mask.
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (code == 0)
                    continue;
                if (code == alt)
                    m_altMask = 1u << modifier;
                if (code == super)
                    m_superMask = 1u << modifier;
                if (code == numLock)
                    m_numLockMask = 1u << modifier;
            }
        }
        XFreeModifiermap(map);
    }

    unsigned int xModifiers(quint64 flags) const
    {
        unsigned int mask = 0;
        if (flags & EventFlags::shift)
            mask |= ShiftMask;
        if (flags & EventFlags::control)
            mask |= ControlMask;
        if (flags & EventFlags::option)
            mask |= m_altMask;
        if (flags & EventFlags::command)
            mask |= m_superMask;
        return mask;
    }

    // Returns true when the key is held or there is nothing to swallow, and false when the key
    // cannot be kept from other applications.
    bool grab()
    {
        if (!m_swallowed || m_grabHeld)
            return true;
        if (m_lost)
            return false;
        const KeySym keysym = keysymForVirtualKey(m_swallowed->keyCode);
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_display, keysym);
        // Code 0 must never reach XGrabKey, where it means AnyKey and would take the whole
        // keyboard.
        if (code == 0) {
            qCWarning(desktopLog) << "The shortcut key" << m_swallowed->keyCode
                                  << "has no key on this keyboard; it cannot be swallowed.";
            return false;
        }
        // With the default masks, Super alone is 0x40, and the four variants are 0x40, 0x42 (Caps
        // Lock), 0x50 (Num Lock) and 0x52 (both).
        const unsigned int modifiers = xModifiers(m_swallowed->flags);
        // The grab must match with Caps Lock and Num Lock on or off, as the shortcut rules ignore them.
        const std::array<unsigned int, 4> variants { modifiers, modifiers | LockMask, modifiers | m_numLockMask,
            modifiers | LockMask | m_numLockMask };
        // A refused grab comes back later as an X error, which Xlib's default handler answers by
        // ending the process. The trap catches it, and sync() waits until all four requests are
        // answered.
        X11Support::ScopedErrorTrap trap(m_grabDisplay);
        for (const unsigned int variant : variants)
            XGrabKey(m_grabDisplay, code, variant, m_root, False, GrabModeAsync, GrabModeAsync);
        const int error = trap.sync();
        // Checked before the error code, so that a dead connection is not reported as a key held
        // by another application.
        if (checkConnection())
            return false;
        if (error != 0) {
            // One refused variant gives up all four; otherwise the key would be swallowed or not
            // depending on the lock keys. Ungrabbing a combination that was not obtained is
            // harmless.
            for (const unsigned int variant : variants)
                XUngrabKey(m_grabDisplay, code, variant, m_root);
            qCWarning(desktopLog) << "Another application holds the shortcut key" << m_swallowed->keyCode
                                  << "with modifiers" << Qt::hex << m_swallowed->flags
                                  << "; it still works but also reaches other applications.";
            return false;
        }
        m_grabbedKeycode = code;
        m_grabbedVariants = variants;
        m_grabHeld = true;
        scheduleDrain();
        return true;
    }

    // Releases exactly the combinations grab() took, whatever the modifier masks are by now.
    void ungrab()
    {
        if (!m_grabHeld)
            return;
        // Cleared before the loss check, so that a grab that vanished with its connection no
        // longer counts as held.
        m_grabHeld = false;
        if (m_lost)
            return;
        X11Support::ScopedErrorTrap trap(m_grabDisplay);
        for (const unsigned int variant : m_grabbedVariants)
            XUngrabKey(m_grabDisplay, m_grabbedKeycode, variant, m_root);
        trap.sync();
        checkConnection();
        scheduleDrain();
    }

    // Once the server is gone the sockets stay readable for good: stop listening, and leave
    // reporting the loss to the display layer.
    bool checkConnection()
    {
        // Nothing in this class resets m_lost, so a new tap is needed after a loss.
        if (m_lost)
            return true;
        if (!X11Support::connectionLost(m_display) && !X11Support::connectionLost(m_grabDisplay))
            return false;
        m_lost = true;
        m_grabHeld = false;
        for (QSocketNotifier* notifier : { m_notifier, m_grabNotifier }) {
            if (notifier)
                notifier->setEnabled(false);
        }
        return true;
    }

    // A round trip may have pulled events into Xlib's queue, where the socket notifier cannot see them.
    void scheduleDrain()
    {
        QMetaObject::invokeMethod(
            this, [this] { drainEvents(); }, Qt::QueuedConnection);
    }

    void drainEvents()
    {
        // Both queues are read until empty, because events already in Xlib's queue do not make the
        // socket readable again.
        if (m_lost)
            return;
        // The grabbing connection only receives the core events of the keys it swallows.
        while (XPending(m_grabDisplay) > 0) {
            XEvent event;
            XNextEvent(m_grabDisplay, &event);
        }
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Every client receives this event without selecting it.
            if (event.type == MappingNotify) {
                keyboardMappingChanged(&event.xmapping);
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode)
                continue;
            // Once this succeeds the data must be released by XFreeEventData() below, so no branch
            // in between may leave the iteration early.
            if (!XGetEventData(m_display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                const bool pressed = cookie->evtype == XI_RawKeyPress;
                if (!isOwnKey(raw, pressed))
                    handleRawKey(raw->detail, pressed, raw->flags & XIKeyRepeat);
            } else if (cookie->evtype == XI_HierarchyChanged) {
                m_xtestDevices.clear();
            }
            XFreeEventData(m_display, cookie);
        }
        checkConnection();
    }

    // A new layout or modifier map moves keysyms and masks: release the old grab, then grab with the
    // new ones.
    void keyboardMappingChanged(XMappingEvent* event)
    {
        // Xlib caches the keyboard map, and the lookups in readModifierMasks() and grab() would
        // still see the old one without this.
        XRefreshKeyboardMapping(event);
        if (event->request == MappingPointer)
            return;
        // Read before ungrab() clears it.
        const bool regrab = m_grabHeld;
        ungrab();
        readModifierMasks();
        if (regrab)
            grab();
    }

    // A key this process sent itself: it changes nothing the shortcuts see, not even the held modifiers.
    bool isOwnKey(const XIRawEvent* raw, bool pressed)
    {
        // The device check may need a round trip, so it runs only for a key that is expected.
        // take() waits for both checks, so the same key pressed on a real keyboard does not use up
        // the expectation.
        if (!m_ownKeys.expects(raw->detail, pressed) || !isXTestDevice(raw->sourceid))
            return false;
        m_ownKeys.take(raw->detail, pressed);
        return true;
    }

    bool isXTestDevice(int deviceId)
    {
        const auto known = m_xtestDevices.constFind(deviceId);
        if (known != m_xtestDevices.cend())
            return *known;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        // The device may be gone by the time its event is read, and the query then raises an X
        // error.
        X11Support::ScopedErrorTrap trap(m_display);
        const bool read = XIGetProperty(m_display, deviceId, m_xtestDeviceAtom, 0, 1, False, XA_INTEGER, &type, &format,
                              &count, &remaining, &data)
            == Success;
        const bool xtest = read && data && format == 8 && count == 1 && data[0] != 0;
        if (data)
            XFree(data);
        // An answer is remembered only if the query raised no error; otherwise the next key from
        // this device asks again.
        if (trap.sync() == 0)
            m_xtestDevices.insert(deviceId, xtest);
        return xtest;
    }

    // The state is updated even while the tap is disabled or the event type is masked out, so the
    // flags are right as soon as events are wanted.
    void handleRawKey(int xKeycode, bool pressed, bool repeatFlag)
    {
        const KeySym keysym = XkbKeycodeToKeysym(m_display, KeyCode(xKeycode), 0, 0);
        const quint32 keyCode = virtualKeyForKeysym(keysym);
        const quint64 modifierFlag = VirtualKey::modifierFlag(keyCode);
        // Must be read before the set changes, as it tells a first press from auto-repeat.
        const bool wasHeld = m_heldKeys.contains(xKeycode);
        if (pressed)
            m_heldKeys.insert(xKeycode);
        else
            m_heldKeys.remove(xKeycode);

        EventTapEvent event;
        event.keyCode = keyCode;
        if (modifierFlag != 0 || keyCode == VirtualKey::capsLock) {
            if (keyCode == VirtualKey::capsLock) {
                // Only a first press toggles: from off, press turns it on, release leaves it on,
                // and the next press turns it off.
                if (pressed && !wasHeld)
                    m_capsLocked = !m_capsLocked;
            } else if (pressed) {
                // Stored per key code, so with both Shift keys down, releasing one leaves the
                // shift flag set through the other.
                m_heldModifiers.insert(xKeycode, modifierFlag);
            } else {
                m_heldModifiers.remove(xKeycode);
            }
            // A held modifier's auto-repeat changes nothing.
            if (pressed && wasHeld)
                return;
            event.type = EventTapEventType::flagsChanged;
        } else {
            event.type = pressed ? EventTapEventType::keyDown : EventTapEventType::keyUp;
            event.isAutoRepeat = pressed && (wasHeld || repeatFlag);
        }
        // Computed after the update above: pressing Shift reports flags that include it, and
        // releasing it reports flags without it.
        event.flags = currentFlags() | (isKeypadKey(keyCode) ? EventFlags::numericPad : 0);
        if (m_enabled && (m_eventMask & eventMaskBit(event.type)))
            m_callback(event);
    }

    quint64 currentFlags() const
    {
        quint64 flags = m_capsLocked ? EventFlags::alphaShift : 0;
        for (const quint64 flag : m_heldModifiers)
            flags |= flag;
        return flags;
    }

    Display* m_display;
    Display* m_grabDisplay;
    Window m_root;
    int m_xiOpcode;
    quint64 m_eventMask;
    EventTap::Callback m_callback;
    QSocketNotifier* m_notifier = nullptr;
    QSocketNotifier* m_grabNotifier = nullptr;
    bool m_enabled = false;
    // The key that is wanted, which may not be grabbed; m_grabbedKeycode and m_grabbedVariants
    // record what was really taken.
    std::optional<SwallowedKey> m_swallowed;
    bool m_grabHeld = false;
    KeyCode m_grabbedKeycode = 0;
    std::array<unsigned int, 4> m_grabbedVariants {};
    bool m_lost = false;
    unsigned int m_altMask = Mod1Mask;
    unsigned int m_superMask = Mod4Mask;
    unsigned int m_numLockMask = Mod2Mask;
    bool m_capsLocked = false;
    // Both containers are keyed by X key code, not virtual key code, since several X keys can
    // share VirtualKey::unknown.
    QSet<int> m_heldKeys;
    QHash<int, quint64> m_heldModifiers;
    Atom m_xtestDeviceAtom = 0;
    // Whether each input device seen sending one of our keys is an XTest device.
    QHash<int, bool> m_xtestDevices;
    X11OwnKeys::Listener m_ownKeys;
};

} // namespace

// Returns nullptr when a connection or XInput 2 is lacking, having closed whatever was opened by
// then. On success the port takes over both connections, and it starts disabled.
std::unique_ptr<EventTapPort> X11EventTap::createTap(quint64 eventMask, Callback callback)
{
    Display* display = X11Support::openDisplay(m_displayName);
    if (!display) {
        qCWarning(desktopLog) << "No X11 display is reachable; the global shortcut cannot be watched.";
        return nullptr;
    }
    int opcode = 0;
    if (!X11Support::xinput2Opcode(display, &opcode)) {
        X11Support::closeDisplay(display);
        qCWarning(desktopLog) << "The X11 display lacks XInput 2.1; the global shortcut cannot be watched.";
        return nullptr;
    }
    // The server withholds raw events from the client that holds the active grab, so the grab lives on
    // a connection of its own and the raw events keep coming while the shortcut key is held.
    Display* grabDisplay = X11Support::openDisplay(m_displayName);
    if (!grabDisplay) {
        X11Support::closeDisplay(display);
        qCWarning(desktopLog) << "No X11 display is reachable; the global shortcut cannot be watched.";
        return nullptr;
    }
    return std::make_unique<X11EventTapPort>(display, grabDisplay, opcode, eventMask, std::move(callback));
}
