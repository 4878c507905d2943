#pragma once

#include "core/Clock.h"
#include "platform/EventTap.h"

#include <QDBusConnection>

// Wayland backend: each tap is a session of the GlobalShortcuts portal binding one shortcut, with the
// declared key as its preferred trigger; the desktop lets the user confirm or choose the keys. The
// portal says only that the shortcut went down (Activated) or up (Deactivated), and the tap turns
// these into the key events of the shortcut it watches.
class PortalEventTap final : public EventTap
{
public:
    static constexpr Clock::Milliseconds setupTimeoutMs = 10'000;
    // Binding may show the desktop's dialog.
    static constexpr Clock::Milliseconds bindTimeoutMs = 120'000;
    static constexpr int versionTimeoutMs = 1000;
    // The version whose CreateSession, BindShortcuts, Activated and Deactivated we use.
    static constexpr uint shortcutsVersion = 1;

    PortalEventTap(QDBusConnection connection, Clock& clock)
        : m_connection(std::move(connection))
        , m_clock(clock)
    { }

    std::unique_ptr<EventTapPort> createTap(quint64 eventMask, Callback callback) override;

    // The trigger in the shortcut format of the portals ("CTRL+SHIFT+d"), or empty for a key it
    // cannot name (a modifier-only shortcut has no key).
    static QString preferredTrigger(const SwallowedKey& key);
    // The id a shortcut is bound under: the same keys keep the desktop's binding across launches.
    static QString shortcutId(const std::optional<SwallowedKey>& key);

private:
    QDBusConnection m_connection;
    Clock& m_clock;
};
