#pragma once

#include "ui/memory/CommitmentRowModel.h"
#include "ui/memory/TasksPageModel.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>

class Clock;
class CommitmentProposalBanner;
class CommitmentRowDelegate;
class CommitmentStore;
class Pasteboard;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RowListView;
class TasksListModel;
class VisualEffectView;

// The tasks page: a header with "Copy list", the proposals waiting for a decision, a field that both
// searches and answers questions, the Open/Done/All filter, the task list and a footer with counts.
// In the tasks window it has a "Done" button and a translucent background; in the main window
// neither. Every change goes to the store at once. The list is Qt's, its rows painted: on the list,
// Space ticks the current task off or back, Delete deletes it, Ctrl+C copies it, and the Menu key
// opens its actions.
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
    RowListView* list() const { return m_list; }
    const TasksListModel& listModel() const { return *m_rows; }
    // The menus of the task at `row`, new each time, as the actions button or a secondary click
    // makes them.
    QMenu* makeActionsMenu(int row, QWidget* parent);
    QMenu* makeContextMenu(int row, QWidget* parent);
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* emptySubtitle() const { return m_emptySubtitle; }
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* dueLabel() const { return m_due; }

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
    // After a change of the store, where the list was scrolled; or after a change of the query or
    // the filter, from the top of the new list.
    void refreshList(bool fromTheTop = false);
    void refreshAnswer();
    void refreshCopy();
    QMenu* makeMenu(int row, const QList<CommitmentRowModel::MenuItem>& items, QWidget* parent);
    // What the list's row buttons and keys do to the task at `index`.
    void toggleTask(const QModelIndex& index);
    void copyTask(const QModelIndex& index);
    void deleteTask(const QModelIndex& index);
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
    TasksListModel* m_rows = nullptr;
    RowListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptySubtitle = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_dueBell = nullptr;
    QLabel* m_due = nullptr;
};
