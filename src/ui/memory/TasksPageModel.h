#pragma once

#include "services/memory/CommitmentQuestions.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

class Clock;
class CommitmentStore;
class Pasteboard;

// What the tasks page shows for the store, the typed question and the chosen filter: segment
// labels, the visible tasks, the answer card, the empty state, the footer and the copied list.
class TasksPageModel
{
public:
    enum class Filter
    {
        open,
        done,
        all,
    };

    struct EmptyState
    {
        QString symbol;
        QString title;
        QString subtitle;

        bool operator==(const EmptyState&) const = default;
    };

    struct AnswerCard
    {
        CommitmentAnswerOutcome outcome;
        QString symbol;
        QString message;
        // "Heard: “…”" when a task matched.
        std::optional<QString> heardText;
    };

    // How long "Copied" shows after "Copy list".
    static constexpr qint64 kCopiedMs = 1600;

    explicit TasksPageModel(CommitmentStore& store);

    static QList<Filter> allFilters() { return { Filter::open, Filter::done, Filter::all }; }
    // "Open", "Done", "All".
    static QString filterRawValue(Filter filter);
    static std::optional<Filter> filterFromRawValue(const QString& raw);

    QString query() const { return m_query; }
    void setQuery(const QString& query) { m_query = query; }
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter) { m_filter = filter; }

    // "Open (2)": counts of the whole store, whatever the search.
    QString filterLabel(Filter filter) const;
    QList<Commitment> visibleCommitments() const;
    // Only while the trimmed query has text.
    std::optional<AnswerCard> answerCard() const;
    bool showsClearButton() const { return !m_query.isEmpty(); }
    // Only when nothing is visible.
    std::optional<EmptyState> emptyState(bool nothingVisible) const;
    QString summaryText() const;
    // "n due", only when some open task is due.
    std::optional<QString> dueText() const;

    bool copyEnabled() const;
    // The open tasks, oldest first, as a plain checklist.
    QString copyText() const;
    bool copiedList() const { return m_copiedList; }
    QString copyLabel() const { return m_copiedList ? QStringLiteral("Copied") : QStringLiteral("Copy list"); }
    QString copySymbol() const { return m_copiedList ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"); }
    // Puts the list on the pasteboard; "Copied" until resetCopied().
    void copyList(Pasteboard& pasteboard);
    void resetCopied() { m_copiedList = false; }

    void toggle(const Commitment& commitment, Clock& clock);
    void dismiss(const QUuid& id);
    void remove(const QUuid& id);

private:
    CommitmentStore& m_store;
    QString m_query;
    Filter m_filter = Filter::open;
    bool m_copiedList = false;
};
