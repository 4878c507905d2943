#pragma once

#include "platform/EventTap.h"

// A modifier key used as a shortcut on its own (Option, a left Control) counts only when no other key
// goes down while it is held: Alt+Tab, Alt+F4 or Ctrl+C belong to other applications. Follows one such
// hold through the key events; the shortcut's owner decides what a joined hold means.
class LoneModifierHold
{
public:
    // The modifier went down. `ownFlags`: the flags of the keys that are the shortcut itself, so that
    // either Option key of an Option shortcut is no other key.
    void begin(quint64 ownFlags)
    {
        m_held = true;
        m_joined = false;
        m_ownFlags = ownFlags;
    }
    void end() { m_held = false; }
    bool isHeld() const { return m_held; }
    // Another key went down since begin().
    bool isJoined() const { return m_held && m_joined; }

    // Follows one event; true when it is the first other key to go down during the hold.
    bool joins(const EventTapEvent& event);

private:
    bool m_held = false;
    bool m_joined = false;
    quint64 m_ownFlags = 0;
};
