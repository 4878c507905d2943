/*
 * Answers questions about tasks and searches the task list by shared keywords. A question first
 * loses its leading and trailing phrases, the rest becomes keywords, rankCommitmentMatches orders
 * the tasks, and the status of the best one picks a fixed reply. The search takes the same path
 * without removing phrases and with a lower limit. The two CommitmentStore members at the end only
 * pass the store's list to these functions, and no task is changed.
 */
#include "services/memory/CommitmentQuestions.h"

#include "services/memory/CommitmentKeywords.h"
#include "services/memory/CommitmentStore.h"

#include <array>

namespace {

// An answer needs a closer match than a narrowed list does.
constexpr double kAnswerMinimumScore = 0.5;
// Scores are shares of the query's keywords: one match in two (0.5) passes both limits, two in
// five (0.4) passes only this one, and one in three (0.33) passes neither.
constexpr double kSearchMinimumScore = 0.34;

// The first phrase that fits is taken, so "did i " must stand before "did ", or "did i pay" would
// keep its "i". The closing space keeps "is " from cutting into "issue". Phrases must be
// lower-case and no longer than kEnd below.
constexpr std::array kQuestionPrefixes = { "did i ", "did we ", "have i ", "have we ", "has ", "is ", "are ", "did ",
    "do i ", "does ", "was ", "were ", "what about ", "how about " };
constexpr std::array kQuestionSuffixes = { " yet", " now", " done", "? ", "?" };

// The answer texts, UTF-8; %1 is a title, %2 a date.
struct CommitmentAnswerTexts
{
    const char* noKeywords;
    const char* noMatch;
    const char* doneOn;
    const char* done;
    const char* dismissed;
    const char* open;
    const char* due;
};
// The texts are matched to the members by position, so both lists must keep the same order. The
// last one starts with a space because it is appended to the text for open tasks.
constexpr CommitmentAnswerTexts kAnswerTexts {
    "Nothing to look up there yet — ask me about a task, like “did I renew the car insurance?”",
    "No record of that yet. Tasks show up here once you say something like “I need to…” out loud.",
    "Yes — “%1” was marked done on %2.",
    "Yes — “%1” was marked done.",
    "“%1” was dismissed from your list.",
    "Not yet — “%1” is still open (added %2).",
    " Due %1.",
};

QString answerText(const char* text)
{
    return QString::fromUtf8(text);
}

QString answerMessage(const Commitment& best)
{
    const CommitmentDateFormatter& dates = commitmentDateFormatter();
    switch (best.status) {
    case CommitmentStatus::completed:
        // A completed task may lack a date; it then gets the reply without one.
        if (best.completedAt)
            return answerText(kAnswerTexts.doneOn).arg(best.title, dates.string(*best.completedAt));
        return answerText(kAnswerTexts.done).arg(best.title);
    case CommitmentStatus::dismissed:
        return answerText(kAnswerTexts.dismissed).arg(best.title);
    case CommitmentStatus::open:
        break;
    }
    // Both values go into one arg() call, which replaces them in a single pass: a title that
    // itself contains "%2" is left as it is. The due text is filled in separately for the same
    // reason.
    QString message = answerText(kAnswerTexts.open).arg(best.title, dates.string(best.createdAt));
    if (best.dueHint)
        message += answerText(kAnswerTexts.due).arg(dates.string(*best.dueHint));
    return message;
}

QList<Commitment> matchedCommitments(const QList<CommitmentMatch>& ranked)
{
    QList<Commitment> commitments;
    commitments.reserve(ranked.size());
    for (const CommitmentMatch& match : ranked)
        commitments.append(match.commitment);
    return commitments;
}

} // namespace

QString extractQuestionSubject(const QString& question)
{
    const QString trimmed = question.trimmed();
    // A view into `trimmed`, shortened in place; only the return makes a new string.
    QStringView subject(trimmed);
    // Only the ends are lower-cased, each phrase being shorter than this: lower-casing never makes a
    // text shorter, so they compare as the whole text lower-cased would, and a long pasted question
    // is not copied once per phrase taken off.
    constexpr qsizetype kEnd = 16;
    for (bool removed = true; removed;) {
        removed = false;
        const QString head = subject.left(kEnd).toString().toLower();
        for (const char* prefix : kQuestionPrefixes) {
            const QLatin1String phrase(prefix);
            if (head.startsWith(phrase)) {
                subject = subject.mid(phrase.size());
                removed = true;
                break;
            }
        }
    }
    // Each ending is looked at once, in order: "yet?" loses its mark and keeps its "yet".
    for (const char* suffix : kQuestionSuffixes) {
        const QLatin1String ending(suffix);
        while (subject.right(kEnd).toString().toLower().endsWith(ending))
            subject.chop(ending.size());
    }
    return subject.trimmed().toString();
}

CommitmentAnswer answerCommitmentQuestion(const QString& question, const QList<Commitment>& commitments)
{
    CommitmentAnswer answer;
    answer.question = question;
    const QStringList keywords = commitmentKeywords(extractQuestionSubject(question));
    // Nothing is left to look up when the question held only phrases and filler words. The outcome
    // keeps its default, notFound, here and when no task matches.
    if (keywords.isEmpty()) {
        answer.message = answerText(kAnswerTexts.noKeywords);
        return answer;
    }
    const QList<CommitmentMatch> ranked = rankCommitmentMatches(keywords, commitments, kAnswerMinimumScore);
    if (ranked.isEmpty()) {
        answer.message = answerText(kAnswerTexts.noMatch);
        return answer;
    }
    const Commitment& best = ranked.first().commitment;
    // A dismissed task counts as notDone, like an open one; only the message tells them apart.
    answer.outcome
        = best.status == CommitmentStatus::completed ? CommitmentAnswerOutcome::done : CommitmentAnswerOutcome::notDone;
    answer.message = answerMessage(best);
    answer.matches = matchedCommitments(ranked);
    return answer;
}

QList<Commitment> searchCommitments(const QString& query, const QList<Commitment>& commitments)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return commitments;
    const QStringList keywords = commitmentKeywords(trimmed);
    // A query of filler or short words shows the whole list instead of an empty page.
    if (keywords.isEmpty())
        return commitments;
    return matchedCommitments(rankCommitmentMatches(keywords, commitments, kSearchMinimumScore));
}

CommitmentAnswer CommitmentStore::answer(const QString& question) const
{
    return answerCommitmentQuestion(question, m_commitments);
}

QList<Commitment> CommitmentStore::search(const QString& query) const
{
    return searchCommitments(query, m_commitments);
}
