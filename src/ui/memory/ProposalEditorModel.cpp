/*
 * Keeps the working copy of one proposal while its card is edited and hands the results to the
 * store. Each field setter changes the copy, then writeBack passes on the whole proposal, not just
 * the changed field. The due toggle and date wait beside the copy until save joins them to it. The
 * store is held by reference, so it must outlive the model.
 */
#include "ui/memory/ProposalEditorModel.h"

#include "services/memory/CommitmentStore.h"

#include <cmath>

ProposalEditorModel::ProposalEditorModel(
    CommitmentStore& store, const CommitmentProposal& proposal, const QDateTime& now)
    : m_store(store)
    , m_proposal(proposal)
    , m_dueEnabled(proposal.dueDate.has_value())
    , m_dueDate(proposal.dueDate.value_or(now))
{ }

QString ProposalEditorModel::confidenceText() const
{
    return confidenceText(m_proposal.confidence);
}

QString ProposalEditorModel::confidenceText(double confidence)
{
    // Truncation never rounds a share up: 0.876 gives 87, not 88.
    return QStringLiteral("Confidence %1%").arg(qint64(std::trunc(confidence * 100)));
}

void ProposalEditorModel::setTask(const QString& task)
{
    m_proposal.task = task;
    writeBack();
}

void ProposalEditorModel::setPerson(const QString& person)
{
    m_proposal.person = person;
    writeBack();
}

void ProposalEditorModel::setContext(const QString& context)
{
    m_proposal.context = context;
    writeBack();
}

void ProposalEditorModel::setPriority(CommitmentPriority priority)
{
    m_proposal.priority = priority;
    writeBack();
}

void ProposalEditorModel::setDueDay(const QDate& day)
{
    m_dueDate = QDateTime(day, m_dueDate.time(), m_dueDate.timeZone());
}

void ProposalEditorModel::writeBack()
{
    m_store.updateProposal(m_proposal);
}

void ProposalEditorModel::dismiss()
{
    QList<CommitmentProposal> proposals = m_store.pendingProposals();
    // Matching by id still finds the entry after its other fields were edited.
    proposals.removeIf([this](const CommitmentProposal& p) { return p.id == m_proposal.id; });
    m_store.setPendingProposals(proposals);
}

void ProposalEditorModel::save(const QDateTime& now)
{
    CommitmentProposal accepted = m_proposal;
    // Switching the toggle off clears even a due date the proposal came with.
    accepted.dueDate = m_dueEnabled ? std::optional<QDateTime>(m_dueDate) : std::nullopt;
    m_store.acceptProposal(accepted, now);
}
