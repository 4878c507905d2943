/*
 * Keeps one list of the living listeners behind one mutex; noteSent() stamps them all, and each
 * listener compares its own stamp with the time it is asked about.
 */
#include "platform/wayland/PortalOwnKeys.h"

#include <QMutex>
#include <vector>

namespace PortalOwnKeys {

namespace {
QMutex& portalOwnKeysLock()
{
    static QMutex lock;
    return lock;
}

std::vector<Listener*>& portalOwnKeyListeners()
{
    static std::vector<Listener*> all;
    return all;
}
} // namespace

void noteSent(const QDateTime& at)
{
    QMutexLocker locker(&portalOwnKeysLock());
    for (Listener* listener : portalOwnKeyListeners()) {
        // The stamp only moves forward.
        if (!listener->m_lastOwnKeyAt.isValid() || at > listener->m_lastOwnKeyAt)
            listener->m_lastOwnKeyAt = at;
    }
}

Listener::Listener()
{
    QMutexLocker locker(&portalOwnKeysLock());
    portalOwnKeyListeners().push_back(this);
}

Listener::~Listener()
{
    QMutexLocker locker(&portalOwnKeysLock());
    std::erase(portalOwnKeyListeners(), this);
}

bool Listener::sentRecently(const QDateTime& now) const
{
    QMutexLocker locker(&portalOwnKeysLock());
    // The stamp may lie ahead of `now`, hence qAbs: 500 ms either way counts, 501 does not.
    return m_lastOwnKeyAt.isValid() && qAbs(m_lastOwnKeyAt.msecsTo(now)) <= settleMs;
}

} // namespace PortalOwnKeys
