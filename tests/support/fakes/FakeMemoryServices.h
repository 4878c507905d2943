/*
 * Stands in for the coaching-memory and commitment managers with plain in-memory values. A test
 * pushes state through the setters, which store first and then emit, so a directly connected slot
 * that reads back sees the new value. Calls made by the code under test go to the shared call log,
 * and the clearing and forgetting ones also change the lists held here.
 */
#pragma once

#include "services/memory/CommitmentMemoryManager.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "support/fakes/CallRecorder.h"

class FakeSaylorenMemoryManager : public SaylorenMemoryManager, public CallRecorder
{
public:
    QList<SaylorenMemoryEntry> entries() const override { return m_entries; }
    void setEntries(const QList<SaylorenMemoryEntry>& entries) override
    {
        m_entries = entries;
        emit entriesChanged();
    }
    SaylorenProfile profile() const override { return m_profile; }
    void setProfile(const SaylorenProfile& profile)
    {
        m_profile = profile;
        emit profileChanged();
    }
    std::optional<SaylorenCoachInsight> coachInsight() const override { return m_coachInsight; }
    void setCoachInsight(const std::optional<SaylorenCoachInsight>& insight)
    {
        m_coachInsight = insight;
        emit coachInsightChanged();
    }
    void saveEntries() override { record(QStringLiteral("SaylorenMemoryManager.saveEntries")); }
    void rebuildProfile() override { record(QStringLiteral("SaylorenMemoryManager.rebuildProfile")); }
    void refreshCoachInsight() override { record(QStringLiteral("SaylorenMemoryManager.refreshCoachInsight")); }
    /* Empties only the entries; the profile and the insight stay until a test sets them again. It
       reports success even when there was nothing to clear. */
    bool clearMemory() override
    {
        record(QStringLiteral("SaylorenMemoryManager.clearMemory"));
        m_entries.clear();
        emit entriesChanged();
        return true;
    }
    /* The log carries how many ids were asked for, not how many matched: three ids of which one is
       stored log 3 and remove one entry. The signal goes out even when nothing matched. */
    void forgetEntries(const QList<QUuid>& ids) override
    {
        record(QStringLiteral("SaylorenMemoryManager.forgetEntries(%1)").arg(ids.size()));
        m_entries.removeIf([&ids](const SaylorenMemoryEntry& entry) { return ids.contains(entry.id); });
        emit entriesChanged();
    }

private:
    QList<SaylorenMemoryEntry> m_entries;
    SaylorenProfile m_profile;
    std::optional<SaylorenCoachInsight> m_coachInsight;
};

class FakeCommitmentMemoryManager : public CommitmentMemoryManager, public CallRecorder
{
public:
    /* Kept beside the log because the recorded ingest string holds only the text; each ingest
       overwrites it, with nullopt too. */
    std::optional<QUuid> lastSourceEntryID;

    void ingest(
        const QString& text, const std::optional<QUuid>& sourceEntryID, const QDateTime&, const QTimeZone&) override
    {
        record(QStringLiteral("CommitmentMemoryManager.ingest(%1)").arg(text));
        lastSourceEntryID = sourceEntryID;
    }
    qsizetype pendingProposalCount() const override { return m_pendingProposalCount; }
    void setPendingProposalCount(qsizetype count)
    {
        m_pendingProposalCount = count;
        emit pendingProposalsChanged();
    }
    QList<Commitment> commitments() const override { return m_commitments; }
    void setCommitments(const QList<Commitment>& commitments)
    {
        m_commitments = commitments;
        emit commitmentsChanged();
    }
    /* Only logs the number of ids; the pending count stays as the test set it. */
    void withdrawProposals(const QList<QUuid>& sourceEntryIDs) override
    {
        record(QStringLiteral("CommitmentMemoryManager.withdrawProposals(%1)").arg(sourceEntryIDs.size()));
    }
    void clearAll() override
    {
        record(QStringLiteral("CommitmentMemoryManager.clearAll"));
        /* Both values are reset before either signal, so a slot on the first does not see a stale
           count. */
        m_commitments.clear();
        m_pendingProposalCount = 0;
        emit commitmentsChanged();
        emit pendingProposalsChanged();
    }

private:
    qsizetype m_pendingProposalCount = 0;
    QList<Commitment> m_commitments;
};
