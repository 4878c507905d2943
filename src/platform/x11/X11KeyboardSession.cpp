#include "platform/x11/X11KeyboardSession.h"

#include "platform/x11/X11OwnKeys.h"

#include <thread>

// Xlib last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace X11Typing {

namespace {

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

} // namespace

void waitUntilPassed(const MappingClock& since, SteadyClock::duration delay)
{
    if (since)
        std::this_thread::sleep_until(*since + delay);
}

KeyboardSession::KeyboardSession(Display* display, MappingClock& lastMappingChange, std::vector<SpareKey>& mappedSpares)
    : m_display(display)
    , m_lastMappingChange(lastMappingChange)
    , m_mappedSpares(mappedSpares)
{ }

KeyboardSession::~KeyboardSession()
{
    keepMappedSpares();
    if (m_xkb)
        XkbFreeKeyboard(m_xkb, 0, True);
}

bool KeyboardSession::load()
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

bool KeyboardSession::reload()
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

bool KeyboardSession::readWith(const XkbStateRec& state) const
{
    return state.group == m_group && state.locked_mods == m_lockedMods;
}

bool KeyboardSession::isMappedSpare(int code) const
{
    for (const SpareKey& mapped : m_mappedSpares) {
        if (mapped.code == code)
            return XkbKeyNumSyms(m_xkb, code) > 0 && XkbKeySymsPtr(m_xkb, code)[0] == mapped.keysym
                && m_xkb->map->modmap[code] == 0;
    }
    return false;
}

std::optional<KeyStroke> KeyboardSession::strokeFor(char32_t codePoint) const
{
    const auto found = m_byCodePoint.constFind(codePoint);
    if (found == m_byCodePoint.cend() || (found->shift && m_shiftCode == 0))
        return std::nullopt;
    return *found;
}

KeyCode KeyboardSession::keycodeFor(KeySym keysym) const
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

std::optional<std::pair<SpareKey*, SteadyClock::time_point>> KeyboardSession::spareFor(KeySym keysym)
{
    Spare* chosen = nullptr;
    for (Spare& spare : m_spares) {
        if (spare.keysym == keysym)
            return std::pair { &spare, SteadyClock::time_point {} };
        if (!chosen || (chosen->keysym != NoSymbol && (spare.keysym == NoSymbol || spare.lastKey < chosen->lastKey)))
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

bool KeyboardSession::waitForSpare(KeySym keysym)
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

KeyCode KeyboardSession::mapSpare(KeySym keysym)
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

void KeyboardSession::tap(KeyCode code, bool shift)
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

void KeyboardSession::keepMappedSpares()
{
    if (!m_loaded)
        return;
    m_mappedSpares.clear();
    for (const Spare& spare : m_spares) {
        if (spare.keysym != NoSymbol)
            m_mappedSpares.push_back(spare);
    }
}

} // namespace X11Typing
