/*
 * Derives what the tasks page shows from the store on each call and caches none of it, so the page
 * has to ask again after a change. Its own state is just the query, the filter and the copied
 * flag. The query and filter narrow the visible list, while labels, footer and copied text cover
 * the store regardless of both. Edits go straight to the store, which is held by reference and
 * must outlive the model.
 */
#include "ui/memory/TasksPageModel.h"

#include "core/Clock.h"
#include "platform/Pasteboard.h"
#include "services/memory/CommitmentStore.h"

#include <algorithm>

TasksPageModel::TasksPageModel(CommitmentStore& store)
    : m_store(store)
{ }

// The word is both the visible part of filterLabel() and the key that filterFromRawValue()
// accepts, so changing one changes the other.
QString TasksPageModel::filterRawValue(Filter filter)
{
    switch (filter) {
    case Filter::open:
        return QStringLiteral("Open");
    case Filter::done:
        return QStringLiteral("Done");
    case Filter::all:
        return QStringLiteral("All");
    }
    return {};
}

// The match is exact and case-sensitive: "Done" gives Filter::done, while "done" gives nothing.
std::optional<TasksPageModel::Filter> TasksPageModel::filterFromRawValue(const QString& raw)
{
    for (Filter filter : allFilters())
        if (filterRawValue(filter) == raw)
            return filter;
    return std::nullopt;
}

QString TasksPageModel::filterLabel(Filter filter) const
{
    qsizetype count = 0;
    switch (filter) {
    case Filter::open:
        count = m_store.openCommitments().size();
        break;
    case Filter::done:
        count = m_store.completedCommitments().size();
        break;
    case Filter::all:
        // Dismissed tasks count here although the list hides them.
        count = m_store.commitments().size();
        break;
    }
    return QStringLiteral("%1 (%2)").arg(filterRawValue(filter)).arg(count);
}

// A query of blanks alone counts as no query and lists the whole store; otherwise the search
// result is narrowed by the filter, in the order the store returned it.
QList<Commitment> TasksPageModel::visibleCommitments() const
{
    QList<Commitment> tasks = m_query.trimmed().isEmpty() ? m_store.commitments() : m_store.search(m_query);
    // The predicate says what to remove, so each case tests for the opposite of what the filter
    // shows. With two open, one completed and one dismissed task, Filter::all keeps three.
    tasks.removeIf([this](const Commitment& task) {
        switch (m_filter) {
        case Filter::open:
            return task.status != CommitmentStatus::open;
        case Filter::done:
            return task.status != CommitmentStatus::completed;
        case Filter::all:
            return task.status == CommitmentStatus::dismissed;
        }
        return true;
    });
    return tasks;
}

// The answer ignores the filter, so the card can speak of a task that the list below it hides.
std::optional<TasksPageModel::AnswerCard> TasksPageModel::answerCard() const
{
    if (m_query.trimmed().isEmpty())
        return std::nullopt;
    const CommitmentAnswer answer = m_store.answer(m_query);
    AnswerCard card { answer.outcome, {}, answer.message, std::nullopt };
    switch (answer.outcome) {
    case CommitmentAnswerOutcome::done:
        card.symbol = QStringLiteral("checkmark.circle.fill");
        break;
    case CommitmentAnswerOutcome::notDone:
        card.symbol = QStringLiteral("clock.badge.exclamationmark");
        break;
    case CommitmentAnswerOutcome::notFound:
        card.symbol = QStringLiteral("questionmark.circle");
        break;
    }
    // Only the first match is quoted, preferring the sentence that completed the task over the one
    // that created it.
    if (!answer.matches.isEmpty()) {
        const Commitment& first = answer.matches.first();
        card.heardText
            = QStringLiteral("Heard: “") + first.completionSentence.value_or(first.rawSentence) + QStringLiteral("”");
    }
    return card;
}

// The caller passes in whether its list is empty, which saves a second search. An empty store is
// tested first; a store with only dismissed tasks therefore gets "Nothing here".
std::optional<TasksPageModel::EmptyState> TasksPageModel::emptyState(bool nothingVisible) const
{
    if (!nothingVisible)
        return std::nullopt;
    if (m_store.commitments().isEmpty())
        return EmptyState { QStringLiteral("waveform"), QStringLiteral("No tasks yet"),
            QStringLiteral("Say something like “I need to renew the car insurance” while dictating and it lands "
                           "here.") };
    return EmptyState { QStringLiteral("checkmark.seal"), QStringLiteral("Nothing here"),
        QStringLiteral("Try another filter or clear the search.") };
}

QString TasksPageModel::summaryText() const
{
    if (m_store.commitments().isEmpty())
        return QStringLiteral("Tasks are mined from your dictation, offline.");
    return QStringLiteral("%1 open · %2 done · mined offline from your dictation")
        .arg(m_store.openCommitments().size())
        .arg(m_store.completedCommitments().size());
}

std::optional<QString> TasksPageModel::dueText() const
{
    // Zero becomes no text at all, so the page never shows "0 due".
    const qsizetype due = m_store.dueCommitments().size();
    if (due == 0)
        return std::nullopt;
    return QStringLiteral("%1 due").arg(due);
}

bool TasksPageModel::copyEnabled() const
{
    return !m_store.openCommitments().isEmpty();
}

// With no open task the result is just the heading, which is why copyEnabled() tests the same
// list.
QString TasksPageModel::copyText() const
{
    QList<Commitment> open = m_store.openCommitments();
    // Sorts a copy, so the store's order is untouched; tasks created at the same moment keep their
    // relative order.
    std::stable_sort(
        open.begin(), open.end(), [](const Commitment& a, const Commitment& b) { return a.createdAt < b.createdAt; });
    QStringList lines { QStringLiteral("Tasks") };
    for (const Commitment& task : open) {
        QString line = QStringLiteral("- [ ] ") + task.title;
        if (task.dueHint)
            line += QStringLiteral(" (due ") + commitmentDateFormatter().string(*task.dueHint) + u')';
        lines << line;
    }
    return lines.join(u'\n');
}

void TasksPageModel::copyList(Pasteboard& pasteboard)
{
    pasteboard.setString(copyText());
    // No timer runs here: the label stays "Copied" until the caller calls resetCopied(), for which
    // kCopiedMs gives the delay.
    m_copiedList = true;
}

// Goes by the status in the task passed in, not by a fresh look at the store. Anything not
// completed, a dismissed task included, is marked completed with the clock's current time.
void TasksPageModel::toggle(const Commitment& commitment, Clock& clock)
{
    if (commitment.status == CommitmentStatus::completed)
        m_store.reopen(commitment.id);
    else
        m_store.markCompleted(commitment.id, clock.now());
}

void TasksPageModel::dismiss(const QUuid& id)
{
    m_store.dismiss(id);
}

// Writes back the whole list without the task, then saves. An unknown id leaves the list as it was
// but still saves.
void TasksPageModel::remove(const QUuid& id)
{
    QList<Commitment> tasks = m_store.commitments();
    tasks.removeIf([&id](const Commitment& task) { return task.id == id; });
    m_store.setCommitments(tasks);
    m_store.save();
}
