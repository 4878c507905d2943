#pragma once

#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/CommitmentQuestions.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class Clock;
class UserDefaults;

// Dates of tasks as the task views and answers write them: the locale's medium date, no time, in the
// user's time zone.
class CommitmentDateFormatter
{
public:
    QString string(const QDateTime& date) const;
};
const CommitmentDateFormatter& commitmentDateFormatter();

// The accepted tasks, kept in the user defaults, and the proposals from the latest dictations, kept in
// memory until the user accepts or dismisses them. Lists run newest task first; all on the main thread.
class CommitmentStore final : public CommitmentMemoryManager
{
    Q_OBJECT
public:
    static constexpr qsizetype kCapacity = 600;
    static inline const QString kStorageKey = QStringLiteral("commitmentMemoryData");
    static inline const QString kUnreadableKeyPrefix = QStringLiteral("commitmentMemoryDataCorrupt-");

    // Loads the stored list; the clock gives the current day and the time in names of unreadable copies.
    CommitmentStore(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~CommitmentStore() override;

    QList<Commitment> commitments() const override { return m_commitments; }
    // The tasks page deletes a task by setting the list without it and then saving.
    void setCommitments(const QList<Commitment>& commitments);
    QList<CommitmentProposal> pendingProposals() const { return m_pendingProposals; }
    // The proposal editor drops a dismissed proposal itself.
    void setPendingProposals(const QList<CommitmentProposal>& proposals);
    qsizetype pendingProposalCount() const override { return m_pendingProposals.size(); }
    // The task the last acceptance created; none until then and after clearAll.
    std::optional<CommitmentIngestSummary> lastIngest() const { return m_lastIngest; }

    QList<Commitment> openCommitments() const;
    QList<Commitment> completedCommitments() const;
    // Open tasks due today or earlier in the user's time zone.
    QList<Commitment> dueCommitments() const;

    void load();
    void save();

    void ingest(const QString& text, const std::optional<QUuid>& sourceEntryID, const QDateTime& now,
        const QTimeZone& timeZone) override;
    void updateProposal(const CommitmentProposal& proposal);
    // The pending proposal with this id, with the user's edits, as a task; an open task with the same
    // keywords when there is one; none when the proposal is no longer pending or names no task.
    std::optional<Commitment> acceptProposal(const CommitmentProposal& proposal, const QDateTime& now);
    // Removes the tasks done or dismissed longest ago beyond the capacity; open tasks always stay.
    void enforceCapacity();

    // The answer to a question about the tasks, and the tasks a search finds; both only read.
    CommitmentAnswer answer(const QString& question) const;
    QList<Commitment> search(const QString& query) const;

    void markCompleted(const QUuid& id, const QDateTime& date);
    void reopen(const QUuid& id);
    void dismiss(const QUuid& id);
    void clearAll() override;
    void withdrawProposals(const QList<QUuid>& sourceEntryIDs) override;

signals:
    void lastIngestChanged();

private:
    // Appends the proposals that repeat neither a pending proposal nor an open task.
    void addProposals(
        const QList<CommitmentProposal>& proposals, const std::optional<QUuid>& sourceEntryID, const QDateTime& now);
    void removePendingProposals(const QUuid& id);
    void setLastIngest(const std::optional<CommitmentIngestSummary>& summary);
    // Applies `change` to the task with this id and saves; nothing when no task has it.
    template <typename Change> void changeCommitment(const QUuid& id, Change change);

    UserDefaults& m_defaults;
    Clock& m_clock;
    QList<Commitment> m_commitments;
    QList<CommitmentProposal> m_pendingProposals;
    std::optional<CommitmentIngestSummary> m_lastIngest;
};
