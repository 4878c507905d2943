#pragma once

#include <QHash>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

// Xlib's types, without Xlib and its macros.
typedef struct _XDisplay Display;
typedef struct _XkbDesc* XkbDescPtr;
struct _XkbStateRec;

namespace X11Typing {

using SteadyClock = std::chrono::steady_clock;

// Xlib clients learn of a keyboard mapping change from a MappingNotify and then fetch the changed
// keys. Of several changes in quick succession they miss some (a notice that comes in while they
// fetch is merged into that fetch and lost with it), and those keys then type nothing or the
// character before. So two changes are at least this far apart.
inline constexpr auto kRemapSettleTime = std::chrono::milliseconds(50);
// A client fetches the changed keys only when it handles the first key after the notice, and then
// gets the keysyms the server has at that moment, not those the key was sent with. A busy client
// may handle its keys long after they were sent (a browser under load takes seconds), so a spare
// keycode keeps its keysym this long after its last key, also from one text to the next, before it is
// given another keysym or cleared. Keeping it costs nothing: nobody else presses a spare keycode, and
// text with more distinct missing characters than spare keycodes is pasted rather than typed.
inline constexpr auto kSpareHoldTime = std::chrono::milliseconds(5000);

// An X keysym and keycode, as Xlib defines them.
using KeySymbol = unsigned long;
using KeyCodeNumber = unsigned char;

struct KeyStroke
{
    KeyCodeNumber code = 0;
    bool shift = false;
};

// When the keyboard mapping last changed on a connection, for the spacing between changes.
using MappingClock = std::optional<SteadyClock::time_point>;

struct SpareKey
{
    KeyCodeNumber code = 0;
    // What the server maps the keycode to now (0: NoSymbol).
    KeySymbol keysym = 0;
    MappingClock lastKey;
};

void waitUntilPassed(const MappingClock& since, SteadyClock::duration delay);

// The keyboard as read (layout, active group, locked modifiers), and the spare keycodes typing gave a
// keysym.
class KeyboardSession
{
public:
    // `mappedSpares`: the spare keycodes an earlier call gave a keysym and left mapped; on return it
    // holds those of this call.
    KeyboardSession(Display* display, MappingClock& lastMappingChange, std::vector<SpareKey>& mappedSpares);
    ~KeyboardSession();
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;

    bool load();
    // Reads the keyboard anew after it changed, keeping the spare keycodes given a keysym.
    bool reload();
    // Whether the keys were read for this group and these locked modifiers.
    bool readWith(const _XkbStateRec& state) const;
    // Whether `code` is a spare keycode an earlier call gave a keysym. It is still ours while it carries
    // that keysym; a new layout may have taken it over.
    bool isMappedSpare(int code) const;
    // How many keycodes the keyboard has spare for characters its layout lacks.
    int spareCount() const { return int(m_spares.size()); }
    // How to type a character; nullopt when the layout lacks it (or Shift is missing for it).
    std::optional<KeyStroke> strokeFor(char32_t codePoint) const;
    // The key of a keysym, preferring the active group; Shift is left to the caller.
    KeyCodeNumber keycodeFor(KeySymbol keysym) const;
    // A spare keycode that types `keysym`: one still carrying it, else one that may be given it once
    // the time returned has come (now when it is already carried); nullopt without spare keycodes. A
    // keycode without a keysym is taken first, otherwise the one used longest ago.
    std::optional<std::pair<SpareKey*, SteadyClock::time_point>> spareFor(KeySymbol keysym);
    // Waits until a spare keycode may be given `keysym`; false without spare keycodes.
    bool waitForSpare(KeySymbol keysym);
    // The spare keycode that types `keysym`, given it now when it is free to take it; 0 when no spare
    // keycode may take it yet (or there is none).
    KeyCodeNumber mapSpare(KeySymbol keysym);
    void tap(KeyCodeNumber code, bool shift);
    // Hands the spare keycodes that carry a keysym on to the next read or call, and to the clearing
    // of spare keycodes.
    void keepMappedSpares();

private:
    using Spare = SpareKey;

    Display* m_display;
    MappingClock& m_lastMappingChange;
    std::vector<SpareKey>& m_mappedSpares;
    XkbDescPtr m_xkb = nullptr;
    QHash<KeySymbol, KeyStroke> m_byKeysym;
    QHash<char32_t, KeyStroke> m_byCodePoint;
    std::vector<Spare> m_spares;
    KeyCodeNumber m_shiftCode = 0;
    int m_group = 0;
    unsigned int m_lockedMods = 0;
    bool m_loaded = false;
};

} // namespace X11Typing
