#pragma once

#include "platform/EventTap.h"

#include <QByteArray>

// X11 backend: XInput 2 raw key events on the root window (they include modifier-only presses and
// reach us whatever window has focus or holds a grab), and an XGrabKey of the declared key with the
// Caps Lock / Num Lock variants to swallow it. Runs on its own Xlib connection, read from Qt's event
// loop through a socket notifier.
class X11EventTap final : public EventTap
{
public:
    // An empty name means $DISPLAY.
    explicit X11EventTap(QByteArray displayName = {})
        : m_displayName(std::move(displayName))
    { }

    std::unique_ptr<EventTapPort> createTap(quint64 eventMask, Callback callback) override;

private:
    QByteArray m_displayName;
};

// The translation between X keysyms and the virtual key codes the shortcut rules use.
namespace X11KeyTranslation {
// VirtualKey::unknown for a keysym without a counterpart.
quint32 virtualKeyForKeysym(unsigned long keysym);
// 0 (NoSymbol) for a key code without a counterpart.
unsigned long keysymForVirtualKey(quint32 keyCode);
} // namespace X11KeyTranslation
