#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Key events use the other platform's virtual key codes and modifier flag bits, so the shortcut rules
// and the stored shortcuts hold unchanged; each backend translates its own codes.
namespace VirtualKey {
inline constexpr quint32 a = 0;
inline constexpr quint32 v = 9;
inline constexpr quint32 returnKey = 36;
inline constexpr quint32 space = 49;
// Backspace: the key that deletes the character before the cursor.
inline constexpr quint32 deleteKey = 51;
inline constexpr quint32 rightCommand = 54;
inline constexpr quint32 command = 55;
inline constexpr quint32 shift = 56;
inline constexpr quint32 capsLock = 57;
inline constexpr quint32 option = 58;
inline constexpr quint32 control = 59;
inline constexpr quint32 rightShift = 60;
inline constexpr quint32 rightOption = 61;
inline constexpr quint32 rightControl = 62;
inline constexpr quint32 function = 63;
// A key the translation table does not know; it never equals a stored shortcut.
inline constexpr quint32 unknown = 0xFFFF;
} // namespace VirtualKey

namespace EventFlags {
inline constexpr quint64 alphaShift = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 numericPad = 0x200000;
inline constexpr quint64 secondaryFn = 0x800000;
} // namespace EventFlags

namespace VirtualKey {
// The flag bit a modifier key sets while held, or 0 for any other key.
constexpr quint64 modifierFlag(quint32 keyCode)
{
    switch (keyCode) {
    case shift:
    case rightShift:
        return EventFlags::shift;
    case control:
    case rightControl:
        return EventFlags::control;
    case option:
    case rightOption:
        return EventFlags::option;
    case command:
    case rightCommand:
        return EventFlags::command;
    case function:
        return EventFlags::secondaryFn;
    default:
        return 0;
    }
}
} // namespace VirtualKey

enum class EventTapEventType : quint32
{
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

constexpr quint64 eventMaskBit(EventTapEventType type)
{
    return quint64(1) << quint32(type);
}

struct EventTapEvent
{
    EventTapEventType type = EventTapEventType::keyDown;
    quint32 keyCode = 0;
    // The modifiers held after the event (a modifier's own press is included in its flags change).
    quint64 flags = 0;
    bool isAutoRepeat = false;
    // Stands for a shortcut the desktop reported as a whole (the portal replays a modifier shortcut as
    // each modifier it may be): no key of its own went down.
    bool isReplayed = false;
};

// A key with exact modifiers that the tap takes away from the focused application.
struct SwallowedKey
{
    quint32 keyCode = 0;
    quint64 flags = 0;
    bool operator==(const SwallowedKey&) const = default;
};

// A live tap. Destroying it removes it.
class EventTapPort
{
public:
    virtual ~EventTapPort() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // X11 cannot decide per event whether another client gets a key, so the key to swallow is
    // declared ahead (a grab). Returns false when the desktop refuses (another client holds it);
    // the key is then still reported but not swallowed.
    virtual bool setSwallowedKey(std::optional<SwallowedKey> key) = 0;
};

// Watches every key event of the session. The callback runs on the main thread and returns true to
// let the event continue or false to swallow it; backends that swallow by declared keys (X11) use
// setSwallowedKey instead of the verdict.
class EventTap
{
public:
    using Callback = std::function<bool(const EventTapEvent&)>;

    static EventTap& shared();
    virtual ~EventTap() = default;

    // A tap for the event types in `eventMask` (eventMaskBit); nullptr when the desktop refuses one.
    virtual std::unique_ptr<EventTapPort> createTap(quint64 eventMask, Callback callback) = 0;

    // The key code of an X keysym, the key Qt reports on X11 and Wayland alike, through the table the
    // taps use; a letter's capital counts as the letter, as the taps read a key unshifted.
    // VirtualKey::unknown for a keysym without a key code.
    static quint32 virtualKeyForKeysym(quint32 keysym);
    // The key code of a key this program's windows received, read as the taps read a key: the key's
    // symbol in the keyboard's first layout, unshifted (Shift+1 is 1 and not "!", a letter in another
    // active layout its first layout's letter). The keysym Qt reports is the answer where the desktop
    // gives no such reading.
    static quint32 virtualKeyForKeyEvent(quint32 nativeScanCode, quint32 keysym);
};
