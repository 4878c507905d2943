#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/x11/X11KeyboardSession.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace X11Typing {

// The top-level window (the root's child) that holds the focus; id 0 when none does or it vanished
// while being read.
FocusedWindow readFocus(Display* display, unsigned long netWmPid, bool withOwner);

// An Xlib connection that sends keys, with what it remembers from one call to the next. Used by one
// thread only.
struct Connection
{
    Display* display = nullptr;
    // The _NET_WM_PID atom.
    unsigned long netWmPid = 0;
    // When the server last answered, for the caller that waits on another thread.
    std::atomic<SteadyClock::rep>* lastAnswer = nullptr;
    MappingClock lastMappingChange;
    // Spare keycodes that still carry a keysym typed through them.
    std::vector<SpareKey> mappedSpares;
    // The keyboard as last read, kept from one call to the next: reading it costs a large request and
    // a walk over every key, and it changes only with the layout. Destroyed before `mappedSpares`,
    // which it hands its spare keycodes to.
    std::unique_ptr<KeyboardSession> keyboard;

    // The keyboard extension's event code; its map changes are told apart by it.
    int xkbEventBase = -1;
    // The keyboard map changed (a layout switch, setxkbmap, a spare keycode of ours) since this was last
    // taken.
    bool keyboardMapChanged = false;

    bool lost() const;
    // The keyboard as last read, read now when it is not yet; nullptr when it cannot be read.
    KeyboardSession* keyboardSession();
    // Under the server grab, with the keyboard's state read there: reads the keyboard anew when its
    // map changed or another group or lock is active since it was read. False when it cannot be read.
    bool refreshKeyboard(const _XkbStateRec& state);
    void noteAnswer() { lastAnswer->store(SteadyClock::now().time_since_epoch().count()); }

    // Hears of every change of the keyboard map from now on.
    void watchKeyboardMap();
    // Reads the events that came in, noting changes of the keyboard map.
    void readEvents();
    // Whether the keyboard map changed since the last call. With the server grabbed nothing changes it
    // until the grab ends.
    bool takeKeyboardMapChange();
    // When the spare keycodes may get their empty mapping back; nullopt when none carries a keysym.
    MappingClock sparesReleaseTime() const;
    // Gives the spare keycodes their empty mapping back once clients had time to read their keys, and
    // forgets the keyboard as read, whose spare keycodes this changes.
    // The clears need no spacing among themselves: a client that misses one keeps a keysym on a key
    // nobody presses, and fetches the key anew at its next change.
    void clearSpares();
    // The modifiers that turn a key into a shortcut: Control, and those of the Alt, Meta, Super and
    // Hyper keys.
    unsigned int shortcutModifiers();
    // What would keep keys from reaching the focus window as they are sent: another client's keyboard
    // grab, or a modifier the user holds or latched, or locked where it makes shortcuts (sticky keys
    // lock Ctrl pressed twice). Other locked ones, Caps Lock and Num Lock, are part of how the layout
    // is read. `sent` when nothing does.
    KeyDelivery keyboardHindrance(_XkbStateRec& state);
    // Waits until a modifier's state changed or the next look at the keyboard is due; false once
    // `deadline` has passed.
    bool waitForKeyboardChange(SteadyClock::time_point deadline);
    // Has `keys` send its keys while the target (0: any window) has the focus and the keyboard is
    // free, waiting a moment for held modifiers to be released and another client's grab to end.
    // `keys` runs with the server grabbed from the checks to its last key, so that neither the focus, a
    // grab nor the layout can change in between and a key land in another window or layout. It gets
    // the keyboard's state, and returns false, having sent nothing, when it must first wait outside
    // the grab; the answer is then nullopt.
    std::optional<KeyDelivery> sendTo(quint64 targetWindow, const std::function<bool(const _XkbStateRec&)>& keys);
};

} // namespace X11Typing
