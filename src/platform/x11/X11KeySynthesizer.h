#pragma once

#include "platform/KeySynthesizer.h"

#include <QByteArray>
#include <chrono>
#include <memory>

// X11 backend: XTest key events on a connection of its own, opened when first needed and anew after
// the server went away. A character the keyboard layout lacks is typed through a spare keycode (one
// without keysyms) that carries the character's keysym and is cleared a while after its last key,
// once clients had time to read it.
class X11KeySynthesizer final : public KeySynthesizer
{
public:
    // An empty name means $DISPLAY at the time the connection is opened. A server that answers
    // nothing for `serverSilenceLimit` (stopped, or held up by a client that waits for us) is given up
    // on: its connection is cut, and the call returns instead of waiting for ever. The default is far
    // beyond the longest wait of ours between two answers (a spare keycode's hold time).
    explicit X11KeySynthesizer(
        QByteArray displayName = {}, std::chrono::milliseconds serverSilenceLimit = std::chrono::seconds(30));
    ~X11KeySynthesizer() override;
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;

    FocusedWindow focusedWindow() override;
    // Sends the keys of several characters under one server grab, with the keyboard map read once and
    // kept until it changes.
    KeyDelivery typeText(const QString& text, quint64 targetWindow, qsizetype* sentLength = nullptr) override;
    // False for text with more distinct characters missing from the layout than there are spare keycodes.
    bool typesExactly(const QString& text) override;
    KeyDelivery pressKey(quint32 virtualKey, quint64 flags, quint64 targetWindow) override;

    // A connection with the one thread that uses it; defined with the backend.
    class Channel;

private:
    // Typing may take seconds (it waits for clients between keyboard map changes), so the question
    // where the focus is has a connection of its own and never waits for it.
    std::unique_ptr<Channel> m_typing;
    std::unique_ptr<Channel> m_focus;
};
