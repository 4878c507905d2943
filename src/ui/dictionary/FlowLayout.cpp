/*
 * Lays out item views in wrapped lines under a block of fixed height. The views are children of
 * the window, so the block has to place, show, hide and at last delete them itself. Moves and
 * resizes of the block, or of a widget between it and the window, end in placeItems, which
 * measures the views, gets their corners from flowPositions and maps them to window coordinates.
 */
#include "ui/dictionary/FlowLayout.h"

#include <QEvent>

// At a width of 100, items of 60x20, 40x20 and 30x28 go to (0, 0), (60, 0) and (0, 28): 60 + 40 is
// not past 100, so the second still fits.
QList<QPointF> flowPositions(const QList<QSizeF>& sizes, qreal width)
{
    QList<QPointF> positions;
    positions.reserve(sizes.size());
    qreal x = 0;
    qreal y = 0;
    for (const QSizeF& size : sizes) {
        // Even the first item opens a new line when it is wider than the block, leaving the first
        // line empty.
        if (x + size.width() > width) {
            x = 0;
            y += size.height();
        }
        positions.append(QPointF(x, y));
        x += size.width();
    }
    return positions;
}

FlowLayout::FlowLayout(const QStringList& items, const ViewBuilder& viewBuilder, QWidget* parent)
    : QWidget(parent)
    , m_items(items)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kBlockHeight);
    QWidget* window = parent->window();
    for (const QString& item : items) {
        QWidget* view = viewBuilder(item);
        view->setParent(window);
        // Above what the window holds now; its owner may raise what must stay clickable over it.
        view->raise();
        // setParent leaves a view hidden, so its visibility is set again here to follow the
        // block's.
        view->setVisible(isVisibleTo(window));
        m_views.append(view);
    }
    // A moveEvent tells of a move within the direct parent only, so the widgets above are watched
    // too. The window is left out, since the views move along with it.
    for (QWidget* between = parent; between && between != window; between = between->parentWidget())
        between->installEventFilter(this);
}

FlowLayout::~FlowLayout()
{
    // Later, since a view's own button may be what asked for the block to go.
    for (const QPointer<QWidget>& view : std::as_const(m_views)) {
        // Null when the window, which owns the views, has deleted this one first.
        if (view) {
            view->hide();
            view->deleteLater();
        }
    }
}

QList<QWidget*> FlowLayout::itemViews() const
{
    QList<QWidget*> views;
    for (const QPointer<QWidget>& view : m_views)
        views.append(view.data());
    return views;
}

QSize FlowLayout::sizeHint() const
{
    return QSize(0, kBlockHeight);
}

void FlowLayout::placeItems()
{
    QList<QSizeF> sizes;
    for (const QPointer<QWidget>& view : std::as_const(m_views)) {
        // A deleted view keeps its entry, so that positions and m_views share their indices. A
        // hint of 60x20 counts as 68x28.
        const QSize hint = view ? view->sizeHint() : QSize();
        sizes.append(QSizeF(hint.width() + 2 * kItemPadding, hint.height() + 2 * kItemPadding));
    }
    const QList<QPointF> positions = flowPositions(sizes, width());
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        QWidget* view = m_views[i];
        if (!view)
            continue;
        const QPoint origin = view->parentWidget() ? mapTo(view->parentWidget(), QPoint()) : pos();
        const QPoint corner = origin + positions[i].toPoint() + QPoint(kItemPadding, kItemPadding);
        view->setGeometry(QRect(corner, view->sizeHint()));
    }
}

bool FlowLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        placeItems();
    return QWidget::eventFilter(watched, event);
}

void FlowLayout::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeItems();
}

void FlowLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeItems();
}

void FlowLayout::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeItems();
    for (const QPointer<QWidget>& view : std::as_const(m_views))
        if (view)
            view->show();
}

void FlowLayout::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    for (const QPointer<QWidget>& view : std::as_const(m_views))
        if (view)
            view->hide();
}
