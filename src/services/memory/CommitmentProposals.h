#pragma once

#include "core/CommitmentCalendar.h"
#include "services/memory/Commitment.h"
#include "services/memory/CommitmentExtraction.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Turns the tasks found in a dictation into proposals the user accepts, edits or dismisses. Pure
// apart from the shared expression cache and new identifiers; any thread.

struct CommitmentTaskParts
{
    QString task;
    // Empty when the title names nobody.
    QString person;
    // What or where the task is about; empty when none.
    QString context;

    bool operator==(const CommitmentTaskParts&) const = default;
};

// Splits "Send Anna the slides" or "Have lunch with the new hire" into the task, a person and a context.
CommitmentTaskParts splitCommitmentTask(const QString& title);
// The proposal for one extracted task, with priority and confidence read from its sentence.
CommitmentProposal makeCommitmentProposal(const ExtractedCommitment& extracted, const QDateTime& proposedAt);
// One proposal per task of `text`, in order; `reference` is also the proposals' time.
QList<CommitmentProposal> extractCommitmentProposals(
    const QString& text, const QDateTime& reference, const CommitmentCalendar& calendar);
