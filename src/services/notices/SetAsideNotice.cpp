/*
 * Tells the user, in one silent notice, which saved data was set aside as unreadable and where its
 * copies are. A new copy key in the user defaults queues an announcement, and announceAfter makes
 * one once pending writes are done. Both end in announceNewCopies, which takes the untold copies
 * and posts nothing if there are none.
 */
#include "services/notices/SetAsideNotice.h"

#include "platform/UserDefaults.h"
#include "services/notices/NotificationManager.h"

#include <QPointer>
#include <QStringList>
#include <utility>

SetAsideNotice::SetAsideNotice(SetAsideCopies copies, NotificationManager& notices, QObject* parent)
    : QObject(parent)
    , m_copies(std::move(copies))
    , m_notices(notices)
{
    // A key written by a store from another thread arrives here on the main thread.
    connect(&m_copies.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        // The order matters: other keys return before the flag is touched. The first copy key sets
        // it and queues a call; two more written before that call runs find it set, so three keys
        // give one notice.
        if (!SetAsideCopies::isCopyKey(key) || std::exchange(m_announceQueued, true))
            return;
        // After the store's load has ended: what it keeps aside together is told of together.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before announcing, so a key written meanwhile queues another call and is
                // not lost.
                m_announceQueued = false;
                announceNewCopies();
            },
            Qt::QueuedConnection);
    });
}

void SetAsideNotice::announceNewCopies()
{
    const QList<SetAsideCopies::Copy> untold = m_copies.takeUntold();
    if (!untold.isEmpty())
        m_notices.showNotification(title(), body(untold), false);
}

QCoro::Task<> SetAsideNotice::announceAfter(QCoro::Task<bool> pendingWrites)
{
    // This object may be deleted while the coroutine is suspended. The guarded pointer lives in
    // the coroutine's frame and turns null then, where `this` would dangle. The result of the
    // writes is not used.
    const QPointer<SetAsideNotice> self(this);
    co_await std::move(pendingWrites);
    if (self)
        self->announceNewCopies();
}

QString SetAsideNotice::title()
{
    return QStringLiteral("Some Saved Data Could Not Be Read");
}

QString SetAsideNotice::body(const QList<SetAsideCopies::Copy>& copies)
{
    QStringList lines { QStringLiteral("Sayloren could not read some of what it had saved. A copy of each was kept:") };
    for (const SetAsideCopies::Copy& copy : copies) {
        const QString store = SetAsideCopies::storeName(copy.store);
        // An empty key leaves only the path to name. Each line is filled by one arg() call, so a
        // "%1" inside a key or path is not substituted again.
        lines.append(copy.key.isEmpty() ? QStringLiteral("%1: %2").arg(store, copy.path)
                                        : QStringLiteral("%1: \"%2\" in %3").arg(store, copy.key, copy.path));
    }
    return lines.join(u'\n');
}
