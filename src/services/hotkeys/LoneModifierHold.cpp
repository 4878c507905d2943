#include "services/hotkeys/LoneModifierHold.h"

bool LoneModifierHold::joins(const EventTapEvent& event)
{
    // The portal's stand-ins for a modifier shortcut are no other keys.
    if (!m_held || m_joined || event.isReplayed)
        return false;
    switch (event.type) {
    case EventTapEventType::keyDown:
        m_joined = !event.isAutoRepeat;
        break;
    case EventTapEventType::flagsChanged: {
        // Caps Lock's flag says whether it is locked, not whether it went down: any change of it counts.
        const quint64 flag = VirtualKey::modifierFlag(event.keyCode);
        m_joined = event.keyCode == VirtualKey::capsLock || (!(flag & m_ownFlags) && (event.flags & flag));
        break;
    }
    default:
        break;
    }
    return m_joined;
}
