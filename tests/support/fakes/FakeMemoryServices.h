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
    void saveEntries() override { record(QStringLiteral("SaylorenMemoryManager.saveEntries")); }
    void rebuildProfile() override { record(QStringLiteral("SaylorenMemoryManager.rebuildProfile")); }
    void refreshCoachInsight() override { record(QStringLiteral("SaylorenMemoryManager.refreshCoachInsight")); }

private:
    QList<SaylorenMemoryEntry> m_entries;
};

class FakeCommitmentMemoryManager : public CommitmentMemoryManager, public CallRecorder
{
public:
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
    void clearAll() override
    {
        record(QStringLiteral("CommitmentMemoryManager.clearAll"));
        m_commitments.clear();
        m_pendingProposalCount = 0;
        emit commitmentsChanged();
        emit pendingProposalsChanged();
    }

private:
    qsizetype m_pendingProposalCount = 0;
    QList<Commitment> m_commitments;
};
