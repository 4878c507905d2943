/*
 * Turns the tasks found in a dictation into proposals by pattern matching. The title is split into
 * task, person and context, while the sentence it came from is searched for phrases that set the
 * priority and raise the confidence. extractCommitmentProposals runs the extraction and hands each
 * result to makeCommitmentProposal, which calls splitCommitmentTask. The patterns are compiled on
 * first use and shared by later calls; repeats are not filtered here but when CommitmentStore adds
 * the proposals.
 */
#include "services/memory/CommitmentProposals.h"

#include "core/TextMetrics.h"
#include "services/memory/CommitmentDueHints.h"

#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

namespace {

// Spaces and tabs only: the title's line breaks stay.
QString proposalTrimHorizontalSpace(const QString& text)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test;
    // no-break spaces fall under the category.
    const auto isHorizontal = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontal(text.at(start)))
        ++start;
    while (end > start && isHorizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The name group is lazy and ends at the first space that lets the rest match: "Send Anna the
// slides" gives "Anna" and "slides", without the article. "Send slides" has no second part, does
// not match and stays whole.
const QRegularExpression& proposalSendExpression()
{
    static const QRegularExpression expression = compileCommitmentExpression(
        QStringLiteral(R"(^send\s+([A-Za-z][A-Za-z' -]*?)\s+(?:the\s+|a\s+|an\s+)?(.+)$)"));
    return expression;
}

// The leftmost preposition wins and its value runs to the end: "Talk about rent with Anna" gives
// "about" and "rent with Anna".
const QRegularExpression& proposalContextExpression()
{
    static const QRegularExpression expression
        = compileCommitmentExpression(QStringLiteral(R"(\b(with|for|about|in|on)\s+([^,]+)$)"));
    return expression;
}

// Searched in the lower-cased sentence.
const QRegularExpression& proposalUrgencyExpression()
{
    static const QRegularExpression expression
        = compileCommitmentExpression(QStringLiteral(R"(\b(urgent|asap|high priority|top priority)\b)"), false);
    return expression;
}

// Searched in the lower-cased sentence too, so new phrases belong here in lower case.
const QRegularExpression& proposalIntentionExpression()
{
    static const QRegularExpression expression = compileCommitmentExpression(
        QStringLiteral(
            R"(\b(i need|i must|i should|i plan|i intend|i will|i'll|remind me|don't forget|remember to|to-do|action item|reminder)\b)"),
        false);
    return expression;
}

} // namespace

CommitmentTaskParts splitCommitmentTask(const QString& title)
{
    CommitmentTaskParts parts { title, QString(), QString() };

    const QRegularExpressionMatch send = proposalSendExpression().match(title);
    if (send.hasMatch() && send.capturedStart(1) >= 0 && send.capturedStart(2) >= 0) {
        parts.person = proposalTrimHorizontalSpace(send.captured(1));
        parts.task = QStringLiteral("Send ") + proposalTrimHorizontalSpace(send.captured(2));
    }

    // The value runs to the end without a comma, so a match can only begin after the last comma. Tried
    // from every preposition before it, each try would read on to that comma and fail: the square of a
    // long title's length.
    const qsizetype afterLastComma = parts.task.lastIndexOf(QLatin1Char(',')) + 1;
    // Without a comma lastIndexOf gives -1 and the search starts at 0. The captured positions
    // still count from the start of the task, which the removal below relies on.
    const QRegularExpressionMatch context = proposalContextExpression().match(parts.task, afterLastComma);
    if (context.hasMatch() && context.capturedStart(1) >= 0 && context.capturedStart(2) >= 0) {
        const QString value = proposalTrimHorizontalSpace(context.captured(2));
        // "with" names a person only if the send pattern found none: "Send Anna the slides with
        // notes" keeps Anna as the person, takes "notes" as the context and leaves "Send slides".
        if (parts.person.isEmpty() && context.captured(1).toLower().startsWith(QLatin1String("with")))
            parts.person = value;
        else
            parts.context = value;
        parts.task.remove(context.capturedStart(0), context.capturedLength(0));
        parts.task = proposalTrimHorizontalSpace(parts.task);
    }

    parts.task = cleanCommitmentTitle(parts.task);
    return parts;
}

CommitmentProposal makeCommitmentProposal(const ExtractedCommitment& extracted, const QDateTime& proposedAt)
{
    const CommitmentTaskParts parts = splitCommitmentTask(extracted.title);
    const QString sentence = extracted.rawSentence.toLower();
    const bool urgent = proposalUrgencyExpression().match(sentence).hasMatch();
    const bool intention = proposalIntentionExpression().match(sentence).hasMatch();

    // A plain task gets 0.62. Due date, intention, person, context and urgency together give 0.08
    // + 0.78 + 0.06 + 0.04 + 0.04 = 1.00, which the clamp below lowers to 0.98.
    double confidence = extracted.dueHint ? 0.08 : 0.0;
    confidence += intention ? 0.78 : 0.62;
    if (!parts.person.isEmpty())
        confidence += 0.06;
    if (!parts.context.isEmpty())
        confidence += 0.04;
    if (urgent)
        confidence += 0.04;

    CommitmentProposal proposal;
    proposal.id = QUuid::createUuid();
    proposal.task = parts.task;
    proposal.person = parts.person;
    proposal.context = parts.context;
    proposal.dueDate = extracted.dueHint;
    proposal.priority = urgent ? CommitmentPriority::high : CommitmentPriority::normal;
    proposal.confidence = std::clamp(confidence, 0.6, 0.98);
    // Trimmed because the store recognises a repeated sentence by comparing this text exactly.
    proposal.sourceSentence = TextMetrics::trimmed(extracted.rawSentence);
    proposal.proposedAt = proposedAt;
    return proposal;
}

QList<CommitmentProposal> extractCommitmentProposals(
    const QString& text, const QDateTime& reference, const CommitmentCalendar& calendar)
{
    QList<CommitmentProposal> proposals;
    for (const ExtractedCommitment& extracted : extractCommitments(text, reference, calendar))
        proposals.append(makeCommitmentProposal(extracted, reference));
    return proposals;
}
