#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QWidget>
#include <functional>

// Where each item goes when items of `sizes` run left to right and wrap at `width`: the top-left
// corner of each, from the block's top-left corner. A line is opened when an item would end strictly
// past `width`, and the step down is the height of the item that opens it.
QList<QPointF> flowPositions(const QList<QSizeF>& sizes, qreal width);

// A block that shows one view per string, in lines that wrap at its width like words. The block is
// as wide as its parent gives it and always 50 pixels high: lines below that stay visible past its
// bottom edge, since the item views are children of the block's window rather than of the block
// (a widget clips its children).
class FlowLayout : public QWidget
{
    Q_OBJECT
public:
    using ViewBuilder = std::function<QWidget*(const QString& item)>;
    static constexpr int kBlockHeight = 50;
    // Around each item view, counted in its measured size.
    static constexpr int kItemPadding = 4;

    // `parent` is where the block stands; the item views move to its window.
    FlowLayout(const QStringList& items, const ViewBuilder& viewBuilder, QWidget* parent);
    ~FlowLayout() override;

    QStringList items() const { return m_items; }
    // In the order of items().
    QList<QWidget*> itemViews() const;

    QSize sizeHint() const override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The block's place in its window changes when a widget between them moves.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeItems();

    QStringList m_items;
    QList<QPointer<QWidget>> m_views;
};
