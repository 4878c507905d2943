#include "platform/x11/X11KeySynthesizer.h"

#include "platform/SystemLog.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11OwnKeys.h"
#include "platform/x11/X11Support.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Xlib clients learn of a keyboard mapping change from a MappingNotify and then fetch the changed
// keys. Of several changes in quick succession they miss some (a notice that comes in while they
// fetch is merged into that fetch and lost with it), and those keys then type nothing or the
// character before. So two changes are at least this far apart.
constexpr auto kRemapSettleTime = std::chrono::milliseconds(50);
// A client fetches the changed keys only when it handles the first key after the notice, and then
// gets the keysyms the server has at that moment, not those the key was sent with. A busy client
// may handle its keys long after they were sent (a browser under load takes seconds), so a spare
// keycode keeps its keysym this long after its last key, also from one text to the next, before it is
// given another keysym or cleared. Keeping it costs nothing: nobody else presses a spare keycode, and
// text with more distinct missing characters than spare keycodes is pasted rather than typed.
constexpr auto kSpareHoldTime = std::chrono::milliseconds(5000);
// Keys sent while the user holds a modifier come out as shortcuts (Ctrl+h, Alt+f), and while another
// client holds the keyboard grab they go to that client. Both are usually over in a moment (the
// combination that asked for a paste is still being released), so keys wait this long for the
// keyboard to be free before nothing is sent.
constexpr auto kKeyboardFreeWait = std::chrono::milliseconds(1500);
// No event tells us that another client let go of its grab: while waiting, the keyboard is looked at
// again this often, and at once when a modifier's state changes.
constexpr auto kKeyboardRecheckInterval = std::chrono::milliseconds(50);
// A layout read anew under the server grab may lack a character that needs a spare keycode first,
// whose wait must come before the grab; this bounds how often that may happen to one key.
constexpr int kMaxKeyboardReads = 20;
// Bounds the walk from the focus window up to its top-level window.
constexpr int kMaxWindowDepth = 64;

// The keysym X defines for a code point: Latin-1 ones are the code point itself, every other one is
// the code point above 0x01000000.
KeySym keysymForCodePoint(char32_t codePoint)
{
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return 0x01000000 + codePoint;
}

// The character a keysym of the keyboard map types; 0 for keys that type none, and for the legacy
// keysyms of other scripts, whose characters are then typed through a spare keycode.
char32_t codePointOfMapKeysym(KeySym keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return char32_t(keysym);
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        return char32_t(keysym - 0x01000000);
    return 0;
}

// Control characters other than line breaks and tabs have no key; typeText leaves them out.
bool hasKey(char32_t codePoint)
{
    if (codePoint == U'\n' || codePoint == U'\r' || codePoint == U'\t')
        return true;
    return codePoint >= 0x20 && !(codePoint >= 0x7f && codePoint < 0xa0);
}

struct KeyStroke
{
    KeyCode code = 0;
    bool shift = false;
};

// The top-level window (the root's child) that holds the focus; id 0 when none does or it vanished
// while being read.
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

// When the keyboard mapping last changed on a connection, for the spacing between changes.
using MappingClock = std::optional<SteadyClock::time_point>;

struct SpareKey
{
    KeyCode code = 0;
    // What the server maps the keycode to now.
    KeySym keysym = NoSymbol;
    MappingClock lastKey;
};

void waitUntilPassed(const MappingClock& since, SteadyClock::duration delay)
{
    if (since)
        std::this_thread::sleep_until(*since + delay);
}

// The keyboard as one call finds it (layout, active group, locked modifiers), and the spare keycodes
// the call gave a keysym.
class KeyboardSession
{
public:
    // `mappedSpares`: the spare keycodes an earlier call gave a keysym and left mapped; on return it
    // holds those of this call.
    KeyboardSession(Display* display, MappingClock& lastMappingChange, std::vector<SpareKey>& mappedSpares)
        : m_display(display)
        , m_lastMappingChange(lastMappingChange)
        , m_mappedSpares(mappedSpares)
    { }
    ~KeyboardSession()
    {
        keepMappedSpares();
        if (m_xkb)
            XkbFreeKeyboard(m_xkb, 0, True);
    }
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;

    bool load()
    {
        m_xkb = XkbGetMap(m_display, XkbAllClientInfoMask, XkbUseCoreKbd);
        XkbStateRec state {};
        if (!m_xkb || XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
            return false;
        m_group = state.group;
        m_lockedMods = state.locked_mods;
        // What each key types with the modifiers locked now (Caps Lock swaps the levels of letters), in
        // the active group, without and with Shift; the first key found for a keysym is kept.
        for (const bool shift : { false, true }) {
            const unsigned int mods = state.locked_mods | (shift ? ShiftMask : 0);
            for (int code = m_xkb->min_key_code; code <= m_xkb->max_key_code; ++code) {
                // A spare keycode is not part of the layout: it may be given another keysym below.
                if (isMappedSpare(code))
                    continue;
                unsigned int consumed = 0;
                KeySym keysym = NoSymbol;
                if (!XkbTranslateKeyCode(m_xkb, KeyCode(code), XkbBuildCoreState(mods, state.group), &consumed, &keysym)
                    || keysym == NoSymbol)
                    continue;
                const KeyStroke stroke { KeyCode(code), shift };
                if (!m_byKeysym.contains(keysym))
                    m_byKeysym.insert(keysym, stroke);
                const char32_t codePoint = codePointOfMapKeysym(keysym);
                if (codePoint != 0 && !m_byCodePoint.contains(codePoint))
                    m_byCodePoint.insert(codePoint, stroke);
            }
        }
        for (int code = m_xkb->min_key_code; code <= m_xkb->max_key_code; ++code) {
            if (XkbKeyNumSyms(m_xkb, code) == 0 && m_xkb->map->modmap[code] == 0) {
                m_spares.push_back({ KeyCode(code), NoSymbol, std::nullopt });
                continue;
            }
            for (const SpareKey& mapped : m_mappedSpares) {
                if (mapped.code == code && isMappedSpare(code))
                    m_spares.push_back(mapped);
            }
        }
        m_shiftCode = m_byKeysym.value(XK_Shift_L).code;
        m_loaded = true;
        return true;
    }

    // Reads the keyboard anew after it changed, keeping the spare keycodes given a keysym.
    bool reload()
    {
        keepMappedSpares();
        if (m_xkb)
            XkbFreeKeyboard(m_xkb, 0, True);
        m_xkb = nullptr;
        m_byKeysym.clear();
        m_byCodePoint.clear();
        m_spares.clear();
        m_shiftCode = 0;
        m_loaded = false;
        return load();
    }

    // Whether the keys were read for this group and these locked modifiers.
    bool readWith(const XkbStateRec& state) const
    {
        return state.group == m_group && state.locked_mods == m_lockedMods;
    }

    // Whether `code` is a spare keycode an earlier call gave a keysym. It is still ours while it carries
    // that keysym; a new layout may have taken it over.
    bool isMappedSpare(int code) const
    {
        for (const SpareKey& mapped : m_mappedSpares) {
            if (mapped.code == code)
                return XkbKeyNumSyms(m_xkb, code) > 0 && XkbKeySymsPtr(m_xkb, code)[0] == mapped.keysym
                    && m_xkb->map->modmap[code] == 0;
        }
        return false;
    }

    // How many keycodes the keyboard has spare for characters its layout lacks.
    int spareCount() const { return int(m_spares.size()); }

    // How to type a character; nullopt when the layout lacks it (or Shift is missing for it).
    std::optional<KeyStroke> strokeFor(char32_t codePoint) const
    {
        const auto found = m_byCodePoint.constFind(codePoint);
        if (found == m_byCodePoint.cend() || (found->shift && m_shiftCode == 0))
            return std::nullopt;
        return *found;
    }

    // The key of a keysym, preferring the active group; Shift is left to the caller.
    KeyCode keycodeFor(KeySym keysym) const
    {
        const auto found = m_byKeysym.constFind(keysym);
        if (found != m_byKeysym.cend())
            return found->code;
        // Shortcuts such as Control+V work on the first group's key when the active group lacks it.
        for (int code = m_xkb->min_key_code; code <= m_xkb->max_key_code; ++code) {
            const KeySym* syms = XkbKeySymsPtr(m_xkb, code);
            for (int i = 0; i < XkbKeyNumSyms(m_xkb, code); ++i) {
                if (syms[i] == keysym)
                    return KeyCode(code);
            }
        }
        return 0;
    }

    // A spare keycode that types `keysym`: one still carrying it, else one that may be given it once
    // the time returned has come (now when it is already carried); nullopt without spare keycodes. A
    // keycode without a keysym is taken first, otherwise the one used longest ago.
    std::optional<std::pair<SpareKey*, SteadyClock::time_point>> spareFor(KeySym keysym)
    {
        Spare* chosen = nullptr;
        for (Spare& spare : m_spares) {
            if (spare.keysym == keysym)
                return std::pair { &spare, SteadyClock::time_point {} };
            if (!chosen
                || (chosen->keysym != NoSymbol && (spare.keysym == NoSymbol || spare.lastKey < chosen->lastKey)))
                chosen = &spare;
        }
        if (!chosen)
            return std::nullopt;
        SteadyClock::time_point ready {};
        if (chosen->keysym != NoSymbol && chosen->lastKey)
            ready = *chosen->lastKey + kSpareHoldTime;
        if (m_lastMappingChange)
            ready = std::max(ready, *m_lastMappingChange + kRemapSettleTime);
        return std::pair { chosen, ready };
    }

    // Waits until a spare keycode may be given `keysym`; false without spare keycodes.
    bool waitForSpare(KeySym keysym)
    {
        const auto spare = spareFor(keysym);
        if (!spare)
            return false;
        if (spare->second > SteadyClock::now()) {
            // The keys sent so far reach the server before the time they were sent at counts.
            XSync(m_display, False);
            std::this_thread::sleep_until(spare->second);
        }
        return true;
    }

    // The spare keycode that types `keysym`, given it now when it is free to take it; 0 when no spare
    // keycode may take it yet (or there is none).
    KeyCode mapSpare(KeySym keysym)
    {
        const auto spare = spareFor(keysym);
        if (!spare || spare->second > SteadyClock::now())
            return 0;
        Spare* chosen = spare->first;
        if (chosen->keysym == keysym)
            return chosen->code;
        // Both levels, so that a held or locked Shift types the same character.
        KeySym keysyms[2] = { keysym, keysym };
        XChangeKeyboardMapping(m_display, chosen->code, 2, keysyms, 1);
        m_lastMappingChange = SteadyClock::now();
        chosen->keysym = keysym;
        return chosen->code;
    }

    void tap(KeyCode code, bool shift)
    {
        if (shift)
            X11OwnKeys::send(m_display, m_shiftCode, true);
        X11OwnKeys::send(m_display, code, true);
        X11OwnKeys::send(m_display, code, false);
        if (shift)
            X11OwnKeys::send(m_display, m_shiftCode, false);
        for (Spare& spare : m_spares) {
            if (spare.code == code)
                spare.lastKey = SteadyClock::now();
        }
    }

private:
    using Spare = SpareKey;

    // Hands the spare keycodes that carry a keysym on to the next read or call.
    void keepMappedSpares()
    {
        if (!m_loaded)
            return;
        m_mappedSpares.clear();
        for (const Spare& spare : m_spares) {
            if (spare.keysym != NoSymbol)
                m_mappedSpares.push_back(spare);
        }
    }

    Display* m_display;
    MappingClock& m_lastMappingChange;
    std::vector<SpareKey>& m_mappedSpares;
    XkbDescPtr m_xkb = nullptr;
    QHash<KeySym, KeyStroke> m_byKeysym;
    QHash<char32_t, KeyStroke> m_byCodePoint;
    std::vector<Spare> m_spares;
    KeyCode m_shiftCode = 0;
    int m_group = 0;
    unsigned int m_lockedMods = 0;
    bool m_loaded = false;
};

} // namespace

namespace {

struct Connection
{
    Display* display = nullptr;
    Atom netWmPid = 0;
    // When the server last answered, for the caller that waits on another thread.
    std::atomic<SteadyClock::rep>* lastAnswer = nullptr;
    MappingClock lastMappingChange;
    // Spare keycodes that still carry a keysym typed through them.
    std::vector<SpareKey> mappedSpares;

    // The keyboard extension's event code; its map changes are told apart by it.
    int xkbEventBase = -1;
    // The keyboard map changed (a layout switch, setxkbmap, a spare keycode of ours) since this was last
    // taken.
    bool keyboardMapChanged = false;

    bool lost() const { return X11Support::connectionLost(display); }

    void noteAnswer() { lastAnswer->store(SteadyClock::now().time_since_epoch().count()); }

    // Hears of every change of the keyboard map from now on.
    void watchKeyboardMap()
    {
        int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display, &opcode, &xkbEventBase, &errorBase, &major, &minor))
            return;
        const unsigned int changes = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, changes, changes);
    }

    // Reads the events that came in, noting changes of the keyboard map.
    void readEvents()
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

    // Whether the keyboard map changed since the last call. With the server grabbed nothing changes it
    // until the grab ends.
    bool takeKeyboardMapChange()
    {
        XSync(display, False);
        readEvents();
        return std::exchange(keyboardMapChanged, false);
    }

    // When the spare keycodes may get their empty mapping back; nullopt when none carries a keysym.
    MappingClock sparesReleaseTime() const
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

    // Gives the spare keycodes their empty mapping back once clients had time to read their keys.
    // The clears need no spacing among themselves: a client that misses one keeps a keysym on a key
    // nobody presses, and fetches the key anew at its next change.
    void clearSpares()
    {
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

    // The modifiers that turn a key into a shortcut: Control, and those of the Alt, Meta, Super and
    // Hyper keys.
    unsigned int shortcutModifiers()
    {
        unsigned int mask = ControlMask;
        for (const KeySym keysym :
            { XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_Super_L, XK_Super_R, XK_Hyper_L, XK_Hyper_R })
            mask |= XkbKeysymToModifiers(display, keysym);
        return mask;
    }

    // What would keep keys from reaching the focus window as they are sent: another client's keyboard
    // grab, or a modifier the user holds or latched, or locked where it makes shortcuts (sticky keys
    // lock Ctrl pressed twice). Other locked ones, Caps Lock and Num Lock, are part of how the layout
    // is read. `sent` when nothing does.
    KeyDelivery keyboardHindrance(XkbStateRec& state)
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
        const bool bending
            = (state.base_mods | state.latched_mods) != 0 || (state.locked_mods & shortcutModifiers()) != 0;
        return bending ? KeyDelivery::modifiersHeld : KeyDelivery::sent;
    }

    // Waits until a modifier's state changed or the next look at the keyboard is due; false once
    // `deadline` has passed.
    bool waitForKeyboardChange(SteadyClock::time_point deadline)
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

    // Has `keys` send its keys while the target (0: any window) has the focus and the keyboard is
    // free, waiting a moment for held modifiers to be released and another client's grab to end.
    // `keys` runs with the server grabbed from the checks to its last key, so that neither the focus, a
    // grab nor the layout can change in between and a key land in another window or layout. It gets
    // the keyboard's state, and returns false, having sent nothing, when it must first wait outside
    // the grab; the answer is then nullopt.
    std::optional<KeyDelivery> sendTo(quint64 targetWindow, const std::function<bool(const XkbStateRec&)>& keys)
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
                qCWarning(debugLog) << "The X server refused a request made while keys were sent, error" << grabError;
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
                XkbSelectEventDetails(
                    display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, XkbModifierStateMask);
                watchingModifiers = true;
            }
            if (!waitForKeyboardChange(deadline))
                break;
        }
        if (watchingModifiers && !lost())
            XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask, 0);
        if (result == KeyDelivery::modifiersHeld)
            qCWarning(debugLog) << "Modifier keys stayed held; no key is sent, as they would turn the text into "
                                   "shortcuts.";
        else if (result == KeyDelivery::keyboardGrabbed)
            qCWarning(debugLog) << "Another X client holds the keyboard (a screen locker or an open menu); no key is "
                                   "sent, as it would go there.";
        return result;
    }
};

KeyDelivery typeTextOn(Connection* c, const QString& text, quint64 targetWindow);
bool fitsSpareKeys(Connection* c, const QString& text);
KeyDelivery pressKeyOn(Connection* c, quint32 virtualKey, quint64 flags, quint64 targetWindow);

} // namespace

// Xlib leaves a connection whose server went away locked for every thread but the one that found
// out, so one thread does all of a connection's work, whichever thread the call comes from.
class X11KeySynthesizer::Channel
{
public:
    Channel(QByteArray displayName, bool needsXTest, std::chrono::milliseconds silenceLimit)
        : m_displayName(std::move(displayName))
        , m_needsXTest(needsXTest)
        , m_silenceLimit(silenceLimit)
        , m_thread([this] { serve(); })
    { }

    ~Channel()
    {
        {
            std::lock_guard lock(m_jobLock);
            m_stopping = true;
            // A job given up on waits for a server that does not answer; the thread must end.
            if (m_job)
                cutConnection();
        }
        m_jobChanged.notify_all();
        m_thread.join();
    }

    // Runs `job` on the channel's thread with its connection (nullptr when there is none) and waits
    // for it; `fallback` when the server stopped answering and the job was given up on.
    template <typename T> T run(T fallback, std::function<T(Connection*)> job)
    {
        // Owned with the job, which may still run after the caller has given up on it.
        const auto result = std::make_shared<std::optional<T>>();
        std::lock_guard call(m_callLock);
        std::unique_lock lock(m_jobLock);
        // A job given up on may still run; this caller gives the server time of its own to answer.
        if (m_job)
            noteProgress();
        if (!waitForJob(lock))
            return fallback;
        m_job = [result, job = std::move(job)](Connection* c) { *result = job(c); };
        noteProgress();
        m_jobChanged.notify_all();
        if (!waitForJob(lock))
            return fallback;
        return result->value_or(fallback);
    }

private:
    void noteProgress() { m_lastAnswer = SteadyClock::now().time_since_epoch().count(); }

    // Waits until no job runs; false when the server answered nothing for too long, even after its
    // connection was cut.
    bool waitForJob(std::unique_lock<std::mutex>& lock)
    {
        bool cut = false;
        while (m_job) {
            const SteadyClock::time_point lastAnswer { SteadyClock::duration(m_lastAnswer.load()) };
            if (m_jobChanged.wait_until(lock, lastAnswer + m_silenceLimit, [this] { return !m_job; }))
                return true;
            if (m_lastAnswer.load() != lastAnswer.time_since_epoch().count())
                continue;
            if (cut) {
                // Still opening a connection: the job is left to end by itself, doing nothing.
                qCWarning(debugLog) << "The X11 display still does not answer; nothing is sent.";
                m_abandoned = true;
                return false;
            }
            // Reading then fails at once, and the connection counts as lost.
            qCWarning(debugLog) << "The X11 display did not answer for" << m_silenceLimit.count()
                                << "ms; its connection is closed.";
            cutConnection();
            cut = true;
            noteProgress();
        }
        return true;
    }

    void cutConnection()
    {
        std::lock_guard lock(m_socketLock);
        if (m_socket >= 0)
            shutdown(m_socket, SHUT_RDWR);
    }

    // Closes the connection, and first the copy of its socket that cutConnection() uses.
    void closeConnection(Display* display)
    {
        {
            std::lock_guard lock(m_socketLock);
            if (m_socket >= 0)
                close(m_socket);
            m_socket = -1;
        }
        X11Support::closeDisplay(display);
    }

    void serve()
    {
        std::unique_lock lock(m_jobLock);
        while (true) {
            const auto hasWork = [this] { return m_stopping || m_job; };
            // Spare keycodes are cleared once the keys typed through them are old enough, unless more
            // text comes first and may use them again.
            const MappingClock release = m_connection ? m_connection->sparesReleaseTime() : std::nullopt;
            if (release) {
                if (!m_jobChanged.wait_until(lock, *release, hasWork)) {
                    lock.unlock();
                    if (!m_connection->lost())
                        m_connection->clearSpares();
                    m_connection->mappedSpares.clear();
                    lock.lock();
                    continue;
                }
            } else {
                m_jobChanged.wait(lock, hasWork);
            }
            if (m_stopping)
                break;
            lock.unlock();
            Connection* const c = connection();
            lock.lock();
            // Keys sent long after the caller gave up would surprise the user.
            const bool abandoned = m_abandoned;
            lock.unlock();
            if (!abandoned)
                m_job(c);
            // The keyboard map changes each client hears of pile up in the queue; nothing reads them.
            if (m_connection)
                XSync(m_connection->display, True);
            lock.lock();
            m_job = nullptr;
            m_abandoned = false;
            m_jobChanged.notify_all();
        }
        if (m_connection) {
            lock.unlock();
            if (!m_connection->lost())
                m_connection->clearSpares();
            closeConnection(m_connection->display);
        }
    }

    // The open connection, opened anew when there is none or the server went away; nullptr when no
    // server answers (or it lacks XTest where keys are sent).
    Connection* connection()
    {
        if (m_connection) {
            // A round trip finds out whether the server is still the one the connection went to.
            XSync(m_connection->display, True);
            if (!m_connection->lost()) {
                noteProgress();
                return m_connection.get();
            }
            closeConnection(m_connection->display);
            m_connection.reset();
        }
        Display* display = X11Support::openDisplay(m_displayName);
        if (!display)
            return nullptr;
        if (m_needsXTest && !X11Support::hasXTest(display)) {
            X11Support::closeDisplay(display);
            if (!m_missingXTestLogged)
                qCWarning(debugLog)
                    << "The X11 display lacks the XTest extension; text cannot be typed into other windows.";
            m_missingXTestLogged = true;
            return nullptr;
        }
        {
            // A copy of its own: the socket number stays valid until closeConnection(), whatever Xlib does.
            std::lock_guard lock(m_socketLock);
            m_socket = fcntl(ConnectionNumber(display), F_DUPFD_CLOEXEC, 0);
        }
        noteProgress();
        m_connection = std::make_unique<Connection>();
        m_connection->display = display;
        m_connection->lastAnswer = &m_lastAnswer;
        m_connection->netWmPid = XInternAtom(display, "_NET_WM_PID", False);
        if (m_needsXTest)
            m_connection->watchKeyboardMap();
        return m_connection.get();
    }

    const QByteArray m_displayName;
    const bool m_needsXTest;
    const std::chrono::milliseconds m_silenceLimit;
    std::unique_ptr<Connection> m_connection;
    bool m_missingXTestLogged = false;
    std::mutex m_callLock;
    std::mutex m_jobLock;
    std::condition_variable m_jobChanged;
    std::function<void(Connection*)> m_job;
    bool m_stopping = false;
    bool m_abandoned = false;
    std::atomic<SteadyClock::rep> m_lastAnswer { 0 };
    std::mutex m_socketLock;
    int m_socket = -1;
    std::thread m_thread;
};

X11KeySynthesizer::X11KeySynthesizer(QByteArray displayName, std::chrono::milliseconds serverSilenceLimit)
    : m_typing(std::make_unique<Channel>(displayName, true, serverSilenceLimit))
    , m_focus(std::make_unique<Channel>(displayName, false, serverSilenceLimit))
{ }

X11KeySynthesizer::~X11KeySynthesizer() = default;

FocusedWindow X11KeySynthesizer::focusedWindow()
{
    return m_focus->run<FocusedWindow>(
        {}, [](Connection* c) { return c ? readFocus(c->display, c->netWmPid, true) : FocusedWindow {}; });
}

KeyDelivery X11KeySynthesizer::typeText(const QString& text, quint64 targetWindow)
{
    return m_typing->run<KeyDelivery>(KeyDelivery::unavailable, [text, targetWindow](Connection* c) {
        return c ? typeTextOn(c, text, targetWindow) : KeyDelivery::unavailable;
    });
}

bool X11KeySynthesizer::typesExactly(const QString& text)
{
    return m_focus->run<bool>(false, [text](Connection* c) { return c && fitsSpareKeys(c, text); });
}

KeyDelivery X11KeySynthesizer::pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow)
{
    return m_typing->run<KeyDelivery>(KeyDelivery::unavailable, [virtualKey, flags, targetWindow](Connection* c) {
        return c ? pressKeyOn(c, virtualKey, flags, targetWindow) : KeyDelivery::unavailable;
    });
}

namespace {

// Sends one character or key with `send`, which finds its keys in the keyboard as read (a spare keycode
// taking a keysym the layout lacks) and sends them. `needsSpare` tells, outside the server grab,
// whether the keyboard as read lacks `keysym`, so that a spare keycode must be free to take it first.
KeyDelivery sendWithKeyboard(Connection* c, KeyboardSession& keyboard, quint64 targetWindow, KeySym keysym,
    const std::function<bool()>& needsSpare, const std::function<bool()>& send)
{
    for (int read = 0; read < kMaxKeyboardReads; ++read) {
        if (needsSpare() && !keyboard.waitForSpare(keysym)) {
            qCWarning(debugLog) << "The keyboard has no free keycode for a key its layout lacks; it is not sent.";
            return KeyDelivery::unavailable;
        }
        const std::optional<KeyDelivery> result = c->sendTo(targetWindow, [&](const XkbStateRec& state) {
            // A layout switched since the keyboard was read is read again, still under the grab.
            if ((c->takeKeyboardMapChange() || !keyboard.readWith(state)) && !keyboard.reload())
                return false;
            return send();
        });
        if (result)
            return *result;
    }
    qCWarning(debugLog) << "The keyboard layout kept changing while keys were sent; the rest is not sent.";
    return KeyDelivery::unavailable;
}

KeyDelivery typeTextOn(Connection* c, const QString& text, quint64 targetWindow)
{
    c->takeKeyboardMapChange();
    KeyboardSession keyboard(c->display, c->lastMappingChange, c->mappedSpares);
    if (!keyboard.load())
        return KeyDelivery::unavailable;

    // By code point: a character outside the Basic Multilingual Plane (an emoji) is one key.
    const std::u32string codePoints = text.toStdU32String();
    KeyDelivery result = KeyDelivery::sent;
    for (size_t i = 0; i < codePoints.size() && result == KeyDelivery::sent; ++i) {
        const char32_t codePoint = codePoints[i];
        KeySym keysym = keysymForCodePoint(codePoint);
        if (codePoint == U'\n' || codePoint == U'\r') {
            // One Return for a Windows line break too.
            if (codePoint == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n')
                ++i;
            keysym = XK_Return;
        } else if (codePoint == U'\t') {
            keysym = XK_Tab;
        } else if (!hasKey(codePoint)) {
            continue;
        }
        const bool byKeysym = keysym == XK_Return || keysym == XK_Tab;
        // The character's keys in the layout as read; code 0 when a spare keycode must type it.
        const auto layoutStroke = [&]() -> KeyStroke {
            if (byKeysym)
                return { keyboard.keycodeFor(keysym), false };
            return keyboard.strokeFor(codePoint).value_or(KeyStroke {});
        };
        result = sendWithKeyboard(
            c, keyboard, targetWindow, keysym, [&] { return layoutStroke().code == 0; },
            [&] {
                KeyStroke stroke = layoutStroke();
                if (stroke.code == 0)
                    stroke.code = keyboard.mapSpare(keysym);
                if (stroke.code == 0)
                    return false;
                keyboard.tap(stroke.code, stroke.shift);
                return true;
            });
    }
    XSync(c->display, False);
    return c->lost() ? KeyDelivery::unavailable : result;
}

// A window learns what a spare keycode types only when it reads the key, from the keyboard map the
// server has then. So each character the layout lacks needs a keycode of its own: given a second
// character, the keycode could change under a window that has not read the first yet.
bool fitsSpareKeys(Connection* c, const QString& text)
{
    // Read on a connection other than the typing one, the keycodes our typing has given a character
    // look like the layout's: the characters they carry and the spare keycodes are undercounted alike,
    // which errs towards pasting.
    MappingClock unusedClock;
    std::vector<SpareKey> unknownSpares;
    KeyboardSession keyboard(c->display, unusedClock, unknownSpares);
    if (!keyboard.load())
        return false;
    QSet<char32_t> missing;
    for (const char32_t codePoint : text.toStdU32String()) {
        if (codePoint >= 0x20 && hasKey(codePoint) && !keyboard.strokeFor(codePoint))
            missing.insert(codePoint);
    }
    return missing.size() <= keyboard.spareCount();
}

KeyDelivery pressKeyOn(Connection* c, quint32 virtualKey, quint64 flags, quint64 targetWindow)
{
    const KeySym keysym = X11KeyTranslation::keysymForVirtualKey(virtualKey);
    if (keysym == NoSymbol) {
        qCWarning(debugLog) << "The key" << virtualKey << "has no X11 counterpart; it cannot be pressed.";
        return KeyDelivery::unavailable;
    }
    c->takeKeyboardMapChange();
    KeyboardSession keyboard(c->display, c->lastMappingChange, c->mappedSpares);
    if (!keyboard.load())
        return KeyDelivery::unavailable;

    const std::pair<quint64, KeySym> modifierKeys[] = {
        { EventFlags::control, XK_Control_L },
        { EventFlags::shift, XK_Shift_L },
        { EventFlags::option, XK_Alt_L },
        { EventFlags::command, XK_Super_L },
    };
    // A modifier of `flags` that the keyboard lacks; then nothing is pressed.
    KeySym missingModifier = NoSymbol;
    KeyDelivery result = sendWithKeyboard(
        c, keyboard, targetWindow, keysym, [&] { return keyboard.keycodeFor(keysym) == 0; },
        [&] {
            std::vector<KeyCode> modifiers;
            for (const auto& [flag, modifierKeysym] : modifierKeys) {
                if (!(flags & flag))
                    continue;
                const KeyCode code = keyboard.keycodeFor(modifierKeysym);
                if (code == 0) {
                    missingModifier = modifierKeysym;
                    return true;
                }
                modifiers.push_back(code);
            }
            KeyCode code = keyboard.keycodeFor(keysym);
            if (code == 0)
                code = keyboard.mapSpare(keysym);
            if (code == 0)
                return false;
            for (const KeyCode modifier : modifiers)
                X11OwnKeys::send(c->display, modifier, true);
            keyboard.tap(code, false);
            for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
                X11OwnKeys::send(c->display, *modifier, false);
            return true;
        });
    if (missingModifier != NoSymbol) {
        qCWarning(debugLog) << "The keyboard has no" << XKeysymToString(missingModifier) << "key; the key" << virtualKey
                            << "is not pressed.";
        result = KeyDelivery::unavailable;
    }
    XSync(c->display, False);
    return c->lost() ? KeyDelivery::unavailable : result;
}

} // namespace
