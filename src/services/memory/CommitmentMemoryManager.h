#pragma once

#include "core/SharedInstance.h"
#include "services/memory/Commitment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <optional>

// The tasks found in dictations and the proposals waiting for the user.
class CommitmentMemoryManager : public QObject, public SharedInstance<CommitmentMemoryManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Extracts task proposals from a finished dictation; due-date hints are read in `timeZone`.
    virtual void ingest(
        const QString& text, const std::optional<QUuid>& sourceEntryID, const QDateTime& now, const QTimeZone& timeZone)
        = 0;
    // How many of the tasks found wait for the user's review.
    virtual qsizetype pendingProposalCount() const = 0;
    // The accepted tasks, the most recently accepted first.
    virtual QList<Commitment> commitments() const = 0;
    // Forgets every task and proposal and stores the empty list.
    virtual void clearAll() = 0;
    // Drops the proposals still waiting that were found in these memory entries, whose dictations
    // were deleted; accepted tasks are the user's and stay.
    virtual void withdrawProposals(const QList<QUuid>& sourceEntryIDs) = 0;

signals:
    void pendingProposalsChanged();
    void commitmentsChanged();
};
