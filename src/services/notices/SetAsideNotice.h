#pragma once

#include "services/settings/SetAsideCopies.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class NotificationManager;

// Tells the user of each copy a store kept of data it could not read: which store, and where the copy
// is. Each copy is told of once, not at every start; the copies found together share one notice.
// A copy a store makes while the program runs (a store made on first use) is told of when it is made.
class SetAsideNotice : public QObject
{
    Q_OBJECT
public:
    SetAsideNotice(SetAsideCopies copies, NotificationManager& notices, QObject* parent = nullptr);

    // Tells of the copies not told of before; nothing when there are none.
    void announceNewCopies();
    // The same, once `pendingWrites` has ended: the history makes its copy on its own writer thread.
    QCoro::Task<> announceAfter(QCoro::Task<bool> pendingWrites);

    static QString title();
    // One line for each copy, naming its store and where it is, as plain text.
    static QString body(const QList<SetAsideCopies::Copy>& copies);

private:
    SetAsideCopies m_copies;
    NotificationManager& m_notices;
    bool m_announceQueued = false;
};
