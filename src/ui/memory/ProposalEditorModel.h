#pragma once

#include "services/memory/Commitment.h"

#include <QDateTime>
#include <QString>

class CommitmentStore;

// One proposal card's working copy. Edits of the proposal's own fields reach the store's pending
// list at once; the due toggle and day stay on the card until "Save task".
class ProposalEditorModel
{
public:
    // `now` is the picker's day when the proposal has no due date.
    ProposalEditorModel(CommitmentStore& store, const CommitmentProposal& proposal, const QDateTime& now);

    const CommitmentProposal& proposal() const { return m_proposal; }
    bool dueEnabled() const { return m_dueEnabled; }
    QDateTime dueDate() const { return m_dueDate; }
    // "Confidence n%", the share cut towards zero.
    QString confidenceText() const;
    static QString confidenceText(double confidence);

    void setTask(const QString& task);
    void setPerson(const QString& person);
    void setContext(const QString& context);
    void setPriority(CommitmentPriority priority);
    // The stored proposal as changed elsewhere (another page of the store), taken as the working
    // copy without writing it back.
    void follow(const CommitmentProposal& stored) { m_proposal = stored; }
    void setDueEnabled(bool enabled) { m_dueEnabled = enabled; }
    // A picked day keeps the time of day the card started with.
    void setDueDay(const QDate& day);

    // Drops this proposal, and only it, from the pending list.
    void dismiss();
    // Makes the proposal a task with the card's due day, if on.
    void save(const QDateTime& now);

private:
    void writeBack();

    CommitmentStore& m_store;
    CommitmentProposal m_proposal;
    bool m_dueEnabled;
    QDateTime m_dueDate;
};
