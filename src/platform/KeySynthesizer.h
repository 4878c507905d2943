#pragma once

#include "platform/EventTap.h"

#include <QString>
#include <QtGlobal>

// The window that has the keyboard focus: where synthesized keys arrive.
struct FocusedWindow
{
    // The desktop's id of its top-level window; 0 when no window has the focus or there is no display.
    quint64 id = 0;
    // One of this process's own windows.
    bool ownedByThisProcess = false;
    bool operator==(const FocusedWindow&) const = default;
};

enum class KeyDelivery
{
    sent,
    // The focus left the target window before a key was sent; nothing more was sent.
    targetLost,
    // The user held a modifier key (Ctrl, Alt, Shift, Super, AltGr) that was not released within a
    // moment: it would have turned the keys into shortcuts, so nothing more was sent.
    modifiersHeld,
    // Another client holds the keyboard grab (a screen locker, an open menu): the keys would have gone
    // to it, so nothing more was sent.
    keyboardGrabbed,
    // Keys cannot be synthesized here (no display, no XTest, or the connection broke).
    unavailable,
};

// Synthesizes keyboard input for the window that has the focus, as if the user typed it. Every
// operation takes the window it is meant for and checks before each key that this window still has
// the focus, so keys never land in a window the user switched to meanwhile (0: any window).
// Thread-safe: typing runs on a worker thread while the main thread asks where the focus is.
class KeySynthesizer
{
public:
    static KeySynthesizer& shared();
    virtual ~KeySynthesizer() = default;

    virtual FocusedWindow focusedWindow() = 0;
    // Types `text` code point by code point, characters missing from the keyboard layout included
    // (emoji, accents), with no pause between keys. Blocks until every key was sent. `sentLength`, when
    // given, receives the length of the start of `text` whose keys were all sent (all of it when the
    // answer is `sent`), so that a caller stopped halfway knows exactly what is left.
    virtual KeyDelivery typeText(const QString& text, quint64 targetWindow, qsizetype* sentLength = nullptr) = 0;
    // Presses and releases `virtualKey` (VirtualKey) while holding the modifiers of `flags`
    // (EventFlags), such as Control+V.
    virtual KeyDelivery pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow) = 0;
    // Whether typeText types every character of `text` exactly, also into a window that reads its keys
    // late. Where it cannot, the text is better pasted.
    virtual bool typesExactly(const QString& /*text*/) { return typesCharacters(); }
    // Whether typeText can send characters at all; where it cannot (Wayland, whose keysyms depend on
    // the compositor's layout), text goes by the clipboard and a paste.
    virtual bool typesCharacters() const { return true; }
};
