#pragma once

#include "core/Clock.h"

#include <QDateTime>

// The keys we send through the remote-desktop session reach the desktop's shortcut handling like the
// user's: a shortcut the desktop bound to Control would fire with our own Control+V, and a hotkey that
// pastes would paste again. The portal does not say where a key came from, so an activation that
// comes while our keys are on their way, or shortly after, is taken as ours.
namespace PortalOwnKeys {

// The desktop reports an activation over the bus some time after it handled the key.
inline constexpr Clock::Milliseconds settleMs = 500;

// Our key is about to go, or has gone, at `at`: every listening shortcut port hears of it.
void noteSent(const QDateTime& at);

// One shortcut port's record of our keys, from construction to destruction, so that keys sent before
// a port existed, or for another session, never hide its presses. Thread-safe against noteSent().
class Listener
{
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Whether one of our keys went within settleMs of `now`.
    bool sentRecently(const QDateTime& now) const;

private:
    friend void noteSent(const QDateTime&);
    QDateTime m_lastOwnKeyAt;
};

} // namespace PortalOwnKeys
