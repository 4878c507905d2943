#pragma once

#include "ui/memory/NotesPageModel.h"

#include <QWidget>
#include <optional>

class NotesListModel;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

// The main window's Notes page: the notes listed and searched in a sidebar, the selected note's title,
// favourite flag, AI rewrites and body in an editor. Every edit is stored at once.
class NotesContentView : public QWidget
{
    Q_OBJECT
public:
    using Dependencies = NotesPageModel::Dependencies;
    // The registered store, settings and enhancement engine; none before they are registered.
    static std::optional<Dependencies> sharedServices();

    explicit NotesContentView(Dependencies dependencies, QWidget* parent = nullptr);

    NotesPageModel& model() const { return *m_model; }
    // What the AI menus' items call, with a copy of the selected note taken at the click.
    void runAIAction(NoteAIAction action, const Note& note);
    void createNote();
    void deleteSelectedNote();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildDetail();
    QWidget* buildEditor();
    QMenu* buildAIMenu(bool second, QWidget* parent);
    void showList();
    void loadEditor();
    void showSelectedNote();
    void showAIState();
    void paintSymbols();

    NotesPageModel* m_model;
    NotesListModel* m_listModel = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_emptyListSymbol = nullptr;
    QLabel* m_emptyListMessage = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_newNote = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    QLabel* m_noSelectionSymbol = nullptr;
    QLineEdit* m_title = nullptr;
    QToolButton* m_favorite = nullptr;
    QToolButton* m_firstAIMenu = nullptr;
    QWidget* m_firstAISpinner = nullptr;
    QToolButton* m_secondAIMenu = nullptr;
    QWidget* m_toolbarSpinner = nullptr;
    QToolButton* m_delete = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerSymbol = nullptr;
    QLabel* m_bannerMessage = nullptr;
    QPlainTextEdit* m_body = nullptr;
};
