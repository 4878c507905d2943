#pragma once

#include "services/memory/Commitment.h"

#include <QList>
#include <QString>

// Plain questions about tasks ("did I renew the car insurance?") and the search of the tasks page.

enum class CommitmentAnswerOutcome
{
    done,
    notDone,
    notFound,
};

// The reply to a question about tasks.
struct CommitmentAnswer
{
    // As asked, not trimmed.
    QString question;
    CommitmentAnswerOutcome outcome = CommitmentAnswerOutcome::notFound;
    QString message;
    // Every task that matched, best first; the message speaks of the first only.
    QList<Commitment> matches;

    bool operator==(const CommitmentAnswer&) const = default;
};

// The words of a question that name the task: leading question phrases and trailing "yet", "now",
// "done" and question marks come off; may be empty.
QString extractQuestionSubject(const QString& question);

// The answer to `question` over `commitments` (every status takes part).
CommitmentAnswer answerCommitmentQuestion(const QString& question, const QList<Commitment>& commitments);
// The tasks matching `query`, best first; every task in list order when the query names nothing.
QList<Commitment> searchCommitments(const QString& query, const QList<Commitment>& commitments);
