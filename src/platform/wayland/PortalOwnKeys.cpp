#include "platform/wayland/PortalOwnKeys.h"

#include <QMutex>

namespace PortalOwnKeys {

namespace {
QMutex& portalOwnKeysLock()
{
    static QMutex lock;
    return lock;
}

QDateTime& lastOwnKeyAt()
{
    static QDateTime at;
    return at;
}
} // namespace

void noteSent(const QDateTime& at)
{
    QMutexLocker locker(&portalOwnKeysLock());
    if (!lastOwnKeyAt().isValid() || at > lastOwnKeyAt())
        lastOwnKeyAt() = at;
}

bool sentRecently(const QDateTime& now)
{
    QMutexLocker locker(&portalOwnKeysLock());
    const QDateTime& last = lastOwnKeyAt();
    return last.isValid() && qAbs(last.msecsTo(now)) <= settleMs;
}

} // namespace PortalOwnKeys
