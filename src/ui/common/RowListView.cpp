/*
 * Runs a list whose rows are painted by a delegate yet hold buttons that can be hovered and
 * pressed. Mouse events find the row under the pointer and ask the delegate for its button
 * rectangles; the view keeps the hovered and pressed row and button, and the delegate's helpers
 * read them back while painting. Keys go to the registered row keys first, then to the list view.
 * With m_fitsRows set, the view stands as tall as its rows and leaves scrolling to the area around
 * it. When the current row is removed, a neighbour takes its place.
 */
#include "ui/common/RowListView.h"

#include "ui/common/ViewStyle.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

namespace {

constexpr qreal kButtonBackdropRadius = 6;

// Null when the option's widget is no RowListView; the hover and press checks below then answer
// false.
const RowListView* rowListOf(const QStyleOptionViewItem& option)
{
    return qobject_cast<const RowListView*>(option.widget);
}

// The page that scrolls around a list standing as tall as its rows.
QScrollArea* enclosingScrollArea(const QWidget* list)
{
    for (QWidget* widget = list->parentWidget(); widget; widget = widget->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(widget);
        // The list must lie in the widget the area scrolls, or scrolling the area would not move
        // it.
        if (area && area->widget() && area->widget()->isAncestorOf(list))
            return area;
    }
    return nullptr;
}

} // namespace

// The buttons are painted, not widgets, so their tooltips are found here by position. A button
// without one falls through to the base class, which shows the item's own tooltip if it has one.
bool RowDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        for (const RowButton& button : buttons(option, index)) {
            if (!button.rect.contains(event->pos()))
                continue;
            if (button.toolTip.isEmpty())
                break;
            QToolTip::showText(event->globalPos(), button.toolTip, view->viewport(), button.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

int RowDelegate::rowWidth(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

bool RowDelegate::isRowHovered(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const RowListView* list = rowListOf(option);
    return list && list->hoveredIndex() == index;
}

bool RowDelegate::isButtonHovered(const QStyleOptionViewItem& option, const QModelIndex& index, int button)
{
    const RowListView* list = rowListOf(option);
    return list && list->hoveredIndex() == index && list->hoveredButton() == button;
}

// The pressed look needs the pointer to be still over the button: dragged off, it goes, and
// dragged back, it returns. This matches mouseReleaseEvent(), which clicks only there.
bool RowDelegate::isButtonPressed(const QStyleOptionViewItem& option, const QModelIndex& index, int button)
{
    const RowListView* list = rowListOf(option);
    return list && list->pressedIndex() == index && list->pressedButton() == button && list->hoveredIndex() == index
        && list->hoveredButton() == button;
}

bool RowDelegate::hasKeyboardFocus(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_HasFocus);
}

// Returns the width taken, so a caller can place what follows. In a room 100 wide, a text
// measuring 60 is drawn whole and gives 60; one measuring 140 is elided and gives 100, even if the
// shortened text ends a little earlier.
int RowDelegate::paintTextLine(QPainter* painter, const QString& text, const QRect& room)
{
    if (room.width() <= 0)
        return 0;
    const QFontMetrics metrics(painter->font());
    const int advance = metrics.horizontalAdvance(text);
    const QString shown = advance <= room.width() ? text : metrics.elidedText(text, Qt::ElideRight, room.width());
    const int width = qMin(advance, room.width());
    // A pixel more than measured, so rounding never wraps or cuts what fits.
    painter->drawText(QRect(room.left(), room.top(), width + 1, room.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    return width;
}

void RowDelegate::paintButtonBackdrop(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const RowButton& button)
{
    const bool pressed = isButtonPressed(option, index, button.id);
    if (!pressed && !isButtonHovered(option, index, button.id))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(button.rect), kButtonBackdropRadius, kButtonBackdropRadius);
    painter->fillPath(shape, ViewStyle::fill(option.palette, pressed ? 0.16 : 0.08));
    painter->restore();
}

RowListView::RowListView(QWidget* parent)
    : QListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    // Moves must arrive with no mouse button held, or hovering would go unnoticed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The rows stand on the page's own background.
    viewport()->setBackgroundRole(QPalette::Window);
    setAutoFillBackground(false);
}

void RowListView::setModel(QAbstractItemModel* model)
{
    QListView::setModel(model);
    if (!model)
        return;
    // Connected after the selection model's own handlers, so what is done here stands.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        // Set by rowsAboutToBeRemoved() when the current row is among those going. Removing rows 3
        // to 5 leaves 3 here, by now the number of the row that followed them. It is cleared as it
        // is used, so a later removal elsewhere moves nothing.
        if (m_currentGoing >= 0)
            takeCurrentToRow(std::exchange(m_currentGoing, -1));
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A keyboard user stays in the list, on the first row of the new one.
        if (hasFocus() && !currentIndex().isValid())
            takeCurrentToRow(0);
    });
}

void RowListView::setFitsRows(bool fits)
{
    m_fitsRows = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateGeometries();
}

// Builds outside painting the kind of option a delegate is given to paint with, so that buttons()
// can answer a hit test for the row as it stands, with its place, selection and focus.
QStyleOptionViewItem RowListView::optionFor(const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (selectionModel() && selectionModel()->isSelected(index))
        option.state |= QStyle::State_Selected;
    if (index == currentIndex() && hasFocus())
        option.state |= QStyle::State_HasFocus;
    return option;
}

QList<RowButton> RowListView::buttonsOf(const QModelIndex& index) const
{
    auto* delegate = qobject_cast<RowDelegate*>(itemDelegateForIndex(index));
    if (!delegate || !index.isValid())
        return {};
    return delegate->buttons(optionFor(index), index);
}

std::optional<RowButton> RowListView::buttonOf(const QModelIndex& index, int button) const
{
    for (const RowButton& shown : buttonsOf(index))
        if (shown.id == button)
            return shown;
    return std::nullopt;
}

// -1 stands for no button, here and in the hovered and pressed state, so a button's id must not be
// negative. Where rectangles overlap, the first button listed wins.
int RowListView::buttonAt(const QModelIndex& index, QPoint position) const
{
    for (const RowButton& button : buttonsOf(index))
        if (button.rect.contains(position))
            return button.id;
    return -1;
}

void RowListView::setHovered(const QModelIndex& index, int button)
{
    if (index == m_hovered && button == m_hoveredButton)
        return;
    const QPersistentModelIndex before = std::exchange(m_hovered, QPersistentModelIndex(index));
    m_hoveredButton = button;
    if (before.isValid())
        update(before);
    if (index.isValid())
        update(index);
    viewport()->setCursor(button >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Going from one button to another in the same row repaints it but sends no signal, since the
    // row under the pointer is the same.
    if (before != m_hovered)
        emit rowsUnderUserChanged();
}

void RowListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton) {
        m_pressed = index;
        m_pressedButton = index.isValid() ? buttonAt(index, at) : -1;
        // isButtonPressed() wants the button hovered as well, and no move need have come before
        // the press.
        setHovered(index, m_pressedButton);
        // setHovered() repaints nothing when the pointer was already on this button, so the
        // pressed look needs its own update.
        if (index.isValid())
            update(index);
    }
    QListView::mousePressEvent(event);
}

void RowListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    setHovered(index, index.isValid() ? buttonAt(index, at) : -1);
    QListView::mouseMoveEvent(event);
}

void RowListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Persistent, because the base class's handling below may set off signals whose receivers
    // change the model. Both indexes then follow their row or turn invalid, and a row that is gone
    // gets no click.
    const QPersistentModelIndex index = indexAt(at);
    const QPersistentModelIndex pressed = std::exchange(m_pressed, QPersistentModelIndex());
    const int button = std::exchange(m_pressedButton, -1);
    if (pressed.isValid())
        update(pressed);
    QListView::mouseReleaseEvent(event);
    // A button acts when the pointer is let go over the one it pressed.
    if (event->button() == Qt::LeftButton && index.isValid() && index == pressed && button >= 0
        && buttonAt(index, at) == button)
        emit buttonClicked(index, button);
}

// A menu shows what follows the tab in its column of keys. That is text only; addRowKey() is what
// makes the key work in the list.
QString RowListView::menuText(const QString& text, const QKeySequence& key)
{
    return text + QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
}

// When two entries share a key, the one added first answers, as keyPressEvent() stops at the first
// match.
void RowListView::addRowKey(const QList<QKeySequence>& keys, std::function<void(const QModelIndex&)> action)
{
    m_rowKeys.append({ keys, std::move(action) });
}

void RowListView::keyPressEvent(QKeyEvent* event)
{
    // Enter on the keypad is Enter.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    if (pressed == QKeySequence(Qt::SHIFT | Qt::Key_F10)) {
        requestKeyboardContextMenu();
        event->accept();
        return;
    }
    const QPersistentModelIndex current = currentIndex();
    for (const auto& [keys, action] : std::as_const(m_rowKeys)) {
        if (!keys.contains(pressed))
            continue;
        // A registered key is used up even without a current row, so it does not fall through to
        // the list view's own meaning for it.
        if (current.isValid())
            action(current);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void RowListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        requestKeyboardContextMenu();
        return;
    }
    // From the pointer, in the viewport's coordinates; the press has made the row the current one.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        emit contextMenuRequested(index, event->globalPos(), false);
}

void RowListView::requestKeyboardContextMenu()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    const QRect row = visualRect(current);
    // The menu opens on the row it is for, 24 pixels in from the left and at mid-height, wherever
    // the pointer is. The last argument tells receivers that the keyboard asked.
    emit contextMenuRequested(current, viewport()->mapToGlobal(QPoint(row.left() + 24, row.center().y())), true);
}

bool RowListView::viewportEvent(QEvent* event)
{
    // No move comes once the pointer is outside the viewport, so without this the last row would
    // stay hovered.
    if (event->type() == QEvent::Leave)
        setHovered({}, -1);
    return QListView::viewportEvent(event);
}

void RowListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Sent after the base class has done its part, as in the two handlers below, so a receiver
    // that looks at the focus or the current row sees the new state.
    emit rowsUnderUserChanged();
}

void RowListView::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    emit rowsUnderUserChanged();
}

void RowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    emit rowsUnderUserChanged();
}

// A change of height alone asks for no new layout, so a fitted list does not lay itself out again
// over the height updateGeometries() gave it.
void RowListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The rows' heights follow the width their texts wrap at.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

void RowListView::updateGeometries()
{
    QListView::updateGeometries();
    if (!m_fitsRows)
        return;
    const int height = qMax(0, contentsSize().height()) + 2 * frameWidth();
    // Setting the height only when it differs spares the page around the list a needless layout.
    if (height != minimumHeight() || height != maximumHeight())
        setFixedHeight(height);
}

void RowListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!m_fitsRows) {
        QListView::scrollTo(index, hint);
        return;
    }
    // A fitted list has nothing to scroll itself, so the area around it moves instead; `hint`
    // plays no part here.
    QScrollArea* area = enclosingScrollArea(this);
    if (!area || !index.isValid())
        return;
    const QRect row = visualRect(index);
    // ensureVisible() takes a point in the area's own widget, hence the mapping. The margin is
    // counted from the row's centre: a row 40 tall asks for 21 pixels each way.
    const QPoint centre = viewport()->mapTo(area->widget(), row.center());
    // The whole row, its last pixel included.
    area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 1);
}

QModelIndex RowListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (!model())
        return {};
    switch (cursorAction) {
    case MoveHome:
        // The search runs inwards from the end asked for, so Home and End pass over hidden and
        // disabled rows.
        return firstEnabledFrom(0, 1);
    case MoveEnd:
        return firstEnabledFrom(model()->rowCount(rootIndex()) - 1, -1);
    case MovePageUp:
    case MovePageDown:
        if (m_fitsRows) {
            // A page of the page around the list, which is what shows.
            const QScrollArea* area = enclosingScrollArea(this);
            const QModelIndex current = currentIndex();
            if (!area || !current.isValid())
                break;
            const int step = cursorAction == MovePageDown ? 1 : -1;
            const QRect row = visualRect(current);
            // Held inside the list, so a jump past the end still meets a row. From a row centred
            // at 500, in an area 600 tall, Page Down aims at 1100; in a list 900 tall that becomes
            // 899.
            const int y = qBound(0, row.center().y() + step * area->viewport()->height(), viewport()->height() - 1);
            const QModelIndex target = indexAt(QPoint(row.center().x(), y));
            const QModelIndex found = firstEnabledFrom(target.isValid() ? target.row() : current.row(), step);
            // With no usable row further on, the search starts again at the current row, which it
            // finds at once if that is enabled, so the cursor stays put.
            return found.isValid() ? found : firstEnabledFrom(current.row(), step);
        }
        break;
    default:
        break;
    }
    return QListView::moveCursor(cursorAction, modifiers);
}

// Tries `row` itself first, then walks by `step`, which is 1 or -1. A start out of range, such as
// -1 for End in an empty list, gives an invalid index. Callers make sure there is a model.
QModelIndex RowListView::firstEnabledFrom(int row, int step) const
{
    const int rows = model()->rowCount(rootIndex());
    for (; row >= 0 && row < rows; row += step) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        if (!isRowHidden(row) && (model()->flags(index) & Qt::ItemIsEnabled))
            return index;
    }
    return {};
}

void RowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    // Noted before the base class runs, since that may itself move the current index off the rows
    // that are going.
    if (!parent.isValid() && current.isValid() && current.row() >= start && current.row() <= end)
        m_currentGoing = start;
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

// Looks from `row` downwards, then upwards when nothing there is enabled. If rows 8 and 9 of ten
// go, row 8 is asked for with eight left, so the search starts at 7. An empty list, or one with no
// enabled row, is left as it is.
void RowListView::takeCurrentToRow(int row)
{
    if (!model())
        return;
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return;
    QModelIndex index = firstEnabledFrom(qMin(row, rows - 1), 1);
    if (!index.isValid())
        index = firstEnabledFrom(qMin(row, rows - 1), -1);
    if (index.isValid())
        setCurrentIndex(index);
}
