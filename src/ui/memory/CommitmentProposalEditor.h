#pragma once

#include "ui/memory/ProposalEditorModel.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class Clock;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// A card for one task proposal, "Possible follow-up": the task, person, context, priority and due
// day can be corrected before "Save task" makes it a task; "Dismiss" drops it. Only the user's own
// edits are written back, so the store's redraw never loops into the card.
class CommitmentProposalEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 520;

    CommitmentProposalEditor(
        CommitmentStore& store, const CommitmentProposal& proposal, Clock& clock, QWidget* parent = nullptr);

    const ProposalEditorModel& model() const { return m_model; }
    QUuid proposalId() const { return m_model.proposal().id; }

    QLineEdit* taskField() const { return m_task; }
    QLineEdit* personField() const { return m_person; }
    QLineEdit* contextField() const { return m_context; }
    QComboBox* priorityPicker() const { return m_priority; }
    QCheckBox* dueToggle() const { return m_dueToggle; }
    QDateEdit* duePicker() const { return m_duePicker; }
    QLabel* confidenceLabel() const { return m_confidence; }
    QToolButton* closeButton() const { return m_close; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QPushButton* saveButton() const { return m_save; }

    void dismiss();
    void save();
    // Shows the stored proposal when another page of the store changed it; writes nothing back.
    void follow(const CommitmentProposal& stored);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The colours taken from the card's palette, again when the theme changes.
    void paintColours();

    ProposalEditorModel m_model;
    Clock& m_clock;
    QList<CommitmentPriority> m_priorities;
    QLabel* m_sparkles = nullptr;
    QLabel* m_source = nullptr;
    QLineEdit* m_task = nullptr;
    QLineEdit* m_person = nullptr;
    QLineEdit* m_context = nullptr;
    QComboBox* m_priority = nullptr;
    QCheckBox* m_dueToggle = nullptr;
    QDateEdit* m_duePicker = nullptr;
    QLabel* m_confidence = nullptr;
    QToolButton* m_close = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_save = nullptr;
};

// Every waiting proposal of the store as a card, in the store's order. A card stays while its
// proposal waits, so what is typed into it survives the store's changes.
class CommitmentProposalBanner : public QWidget
{
    Q_OBJECT
public:
    CommitmentProposalBanner(CommitmentStore& store, Clock& clock, QWidget* parent = nullptr);

    QList<CommitmentProposalEditor*> editors() const;

private:
    void reconcile();

    CommitmentStore& m_store;
    Clock& m_clock;
    QVBoxLayout* m_layout = nullptr;
    QHash<QUuid, CommitmentProposalEditor*> m_editors;
};
