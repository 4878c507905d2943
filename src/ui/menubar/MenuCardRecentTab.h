#pragma once

#include "ui/menubar/MenuCardRecentModel.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class RecentClipRow;
class SaylorenMenuPresentationState;
struct MenuCardServices;

// The card's Recent tab: the clips the clipboard history keeps, a search over them, and a button per
// clip that puts it back on the clipboard. The search text and the copied mark live in the
// presentation state, so both outlast the menu closing.
class MenuCardRecentTab : public QWidget
{
    Q_OBJECT
public:
    MenuCardRecentTab(
        MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);
    ~MenuCardRecentTab() override;

    // Puts the clip's text on the clipboard and moves the clip to the top of the history, where it
    // shows as copied. The menu stays open.
    void copyClip(const MenuCardRecent::Entry& clip);
    // Closes the menu and opens the main window on the dictation history.
    void openFullHistory();

    // The parts a test drives and reads.
    QLineEdit* searchField() const { return m_searchField; }
    QAbstractButton* clearButton() const { return m_clearButton; }
    QAbstractButton* fullHistoryButton() const { return m_fullHistoryButton; }
    QScrollArea* list() const { return m_list; }
    QString footerText() const;
    QString emptyTitle() const;
    QString emptyMessage() const;
    bool showsEmptyState() const;
    // The ids of the rows shown, top to bottom.
    QList<QUuid> shownClipIDs() const;
    // The copy button of a shown clip's row; null when the clip is not shown.
    QAbstractButton* copyButton(const QUuid& id) const;
    bool isMarkedCopied(const QUuid& id) const;
    QString sourceText(const QUuid& id) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void syncRows();
    void applySearch();
    void updateCopiedMarks();
    void updateListHeight();
    void updateAges();
    void invalidateLayoutWhenChanged();
    void refreshColours();

    MenuCardServices& m_services;
    SaylorenMenuPresentationState& m_presentation;
    RecentClipSearch m_search;

    QWidget* m_searchBox = nullptr;
    QLabel* m_searchSymbol = nullptr;
    QLineEdit* m_searchField = nullptr;
    QAbstractButton* m_clearButton = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_rowsWidget = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QHash<QUuid, RecentClipRow*> m_rows;
    QWidget* m_footer = nullptr;
    QLabel* m_footerLabel = nullptr;
    QAbstractButton* m_fullHistoryButton = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyMessage = nullptr;
    QString m_emptySymbolName;

    // What the card's height depends on, as last reported.
    struct Shape
    {
        bool empty = false;
        int listHeight = -1;
        bool operator==(const Shape&) const = default;
    };
    Shape m_shape;
};
