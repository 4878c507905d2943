#pragma once

#include "ui/common/RowBatches.h"
#include "ui/memory/TasksPageModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class Clock;
class CommitmentProposalBanner;
class CommitmentRow;
class CommitmentStore;
class Pasteboard;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class VisualEffectView;

// The tasks page: a header with "Copy list", the proposals waiting for a decision, a field that both
// searches and answers questions, the Open/Done/All filter, the task list and a footer with counts.
// In the tasks window it has a "Done" button and a translucent background; in the main window
// neither. Every change goes to the store at once.
class CommitmentsView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        CommitmentStore& store;
        Pasteboard& pasteboard;
        Clock& clock;
    };

    // Rows are made as the list scrolls near its end, this many at a time, so a keystroke or a
    // change of filter never builds a row for every task; each costs about a millisecond, so a batch
    // fills a window a few times over and is made within a frame.
    static constexpr qsizetype kRowBatch = 20;
    static constexpr QSize kMinimumSize { 460, 420 };

    // The process's services, once the task store is registered.
    static std::optional<Dependencies> sharedServices();

    CommitmentsView(Dependencies dependencies, bool showsCloseButton, QWidget* parent = nullptr);
    ~CommitmentsView() override;

    const TasksPageModel& model() const { return m_model; }
    bool showsCloseButton() const { return m_showsCloseButton; }

    void setQuery(const QString& query);
    void setFilter(TasksPageModel::Filter filter);
    void copyList();

    QToolButton* copyButton() const { return m_copy; }
    QPushButton* doneButton() const { return m_done; }
    VisualEffectView* background() const { return m_background; }
    CommitmentProposalBanner* banner() const { return m_banner; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearSearchButton() const { return m_clearSearch; }
    QWidget* answerCard() const { return m_answerCard; }
    QLabel* answerMessage() const { return m_answerMessage; }
    QLabel* answerHeard() const { return m_answerHeard; }
    QPushButton* filterButton(TasksPageModel::Filter filter) const;
    QScrollArea* list() const { return m_scroll; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* emptySubtitle() const { return m_emptySubtitle; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* dueLabel() const { return m_due; }
    // The rows made so far, top to bottom.
    QList<CommitmentRow*> rows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildHeader(QVBoxLayout* page);
    void buildSearch(QVBoxLayout* page);
    void buildAnswerCard(QVBoxLayout* page);
    void buildFilter(QVBoxLayout* page);
    void buildList(QVBoxLayout* page);
    void buildFooter(QVBoxLayout* page);

    // After any change of the store.
    void refreshStore();
    // After a change of the store, keeping as many rows as were made so a scrolled list stays in
    // place; or after a change of the query or the filter, from the top of the new list.
    void refreshList(bool fromTheTop = false);
    void refreshAnswer();
    void refreshCopy();
    // The rows after those made, up to the batches' budget, taken from `spare` where one shows its
    // task unchanged; returns about how much taller the list became.
    int addRows(QHash<QUuid, CommitmentRow*>* spare = nullptr);
    void closeKeyWindow();
    // The colours taken from the page's palette, again when the theme changes.
    void paintColours();

    Dependencies m_deps;
    TasksPageModel m_model;
    const bool m_showsCloseButton;
    QList<Commitment> m_visible;

    VisualEffectView* m_background = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_copy = nullptr;
    QPushButton* m_done = nullptr;
    QScrollArea* m_bannerScroll = nullptr;
    CommitmentProposalBanner* m_banner = nullptr;
    QWidget* m_searchPanel = nullptr;
    QLabel* m_searchGlass = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearSearch = nullptr;
    QWidget* m_answerCard = nullptr;
    QLabel* m_answerIcon = nullptr;
    QLabel* m_answerMessage = nullptr;
    QLabel* m_answerHeard = nullptr;
    QHash<int, QPushButton*> m_filterButtons;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QPointer<CommitmentRow>> m_rows;
    RowBatches* m_batches = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptySubtitle = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_dueBell = nullptr;
    QLabel* m_due = nullptr;
};
