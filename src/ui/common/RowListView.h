#pragma once

#include <QKeySequence>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

// One of the buttons a delegate draws on a row: what it stands for, where it is, and its tooltip.
struct RowButton
{
    int id = 0;
    QRect rect;
    QString toolTip;
};

// Paints the rows of a RowListView and the buttons on them, and says where those buttons are, so that
// the list finds the one under the pointer and draws it hovered or pressed.
class RowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The buttons on the row at `option.rect`, the topmost first; an area of the row that acts as a
    // button (a header that opens the row) may be one too.
    virtual QList<RowButton> buttons(const QStyleOptionViewItem& option, const QModelIndex& index) const = 0;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

protected:
    // The width the rows take: the list's viewport.
    static int rowWidth(const QStyleOptionViewItem& option);
    // The pointer is over the row, or over one of its buttons.
    static bool isRowHovered(const QStyleOptionViewItem& option, const QModelIndex& index);
    static bool isButtonHovered(const QStyleOptionViewItem& option, const QModelIndex& index, int button);
    static bool isButtonPressed(const QStyleOptionViewItem& option, const QModelIndex& index, int button);
    // The row is the list's current one while the list has the keyboard's focus.
    static bool hasKeyboardFocus(const QStyleOptionViewItem& option);
    // Draws `text` on one line in `room` from its left edge, vertically centred, in the painter's font
    // and pen, cut with an ellipsis only where it does not fit; returns the width it took.
    static int paintTextLine(QPainter* painter, const QString& text, const QRect& room);
    // The round backdrop of a hovered or pressed button.
    static void paintButtonBackdrop(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const RowButton& button);
};

// A list of rows that a RowDelegate paints, on Qt's model and view: scrolling, selection, the current
// row, the keyboard and screen readers are the view's. Over it the list finds the delegate's buttons
// under the pointer and reports their clicks; a row that goes away hands the current row to the one
// taking its place. It may also stand as tall as its rows inside a page that scrolls, which then
// follows the current row.
class RowListView : public QListView
{
    Q_OBJECT
public:
    explicit RowListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // Within the page around the list, when it stands as tall as its rows.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    QPersistentModelIndex hoveredIndex() const { return m_hovered; }
    int hoveredButton() const { return m_hoveredButton; }
    QPersistentModelIndex pressedIndex() const { return m_pressed; }
    int pressedButton() const { return m_pressedButton; }

    // As tall as its rows, with no scroll bar of its own: the page around it scrolls, and follows the
    // row the keyboard moves to.
    void setFitsRows(bool fits);
    bool fitsRows() const { return m_fitsRows; }

    // A row menu item's text that names the key doing the same on the current row; the key is shown
    // only, so that it keeps meaning what it does in the open menu.
    static QString menuText(const QString& text, const QKeySequence& key);

    // A key that acts on the current row, before the list's own use of it.
    void addRowKey(const QList<QKeySequence>& keys, std::function<void(const QModelIndex&)> action);

    // Where the delegate draws the buttons of `index`'s row, in the viewport.
    QList<RowButton> buttonsOf(const QModelIndex& index) const;
    std::optional<RowButton> buttonOf(const QModelIndex& index, int button) const;
    // The row's item, as the delegate paints it.
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;

signals:
    void buttonClicked(const QModelIndex& index, int button);
    // The context menu of `index`'s row, asked for with the pointer or from the keyboard (the Menu
    // key or Shift+F10), which asks for the current row's.
    void contextMenuRequested(const QModelIndex& index, const QPoint& globalPosition, bool fromKeyboard);
    // The row under the pointer changed, or the keyboard's focus came or went.
    void rowsUnderUserChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void setHovered(const QModelIndex& index, int button);
    int buttonAt(const QModelIndex& index, QPoint position) const;
    // The row the current one goes to once its own row is gone: the one now in its place.
    void takeCurrentToRow(int row);
    void requestKeyboardContextMenu();
    QModelIndex firstEnabledFrom(int row, int step) const;

    QPersistentModelIndex m_hovered;
    int m_hoveredButton = -1;
    QPersistentModelIndex m_pressed;
    int m_pressedButton = -1;
    QList<std::pair<QList<QKeySequence>, std::function<void(const QModelIndex&)>>> m_rowKeys;
    bool m_fitsRows = false;
    int m_currentGoing = -1;
};
