#include "ui/dictionary/FlowLayout.h"

#include "support/QtPrinters.h"
#include "support/ViewImages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(FlowLayoutTest, ItemsRunLeftToRightAndWrapWhereTheNextWouldEndPastTheWidth)
{
    struct Case
    {
        const char* name;
        QList<QSizeF> sizes;
        qreal width;
        QList<QPointF> positions;
    };
    const Case cases[] = {
        { "no items", {}, 100, {} },
        { "all on one line, side by side", { { 30, 20 }, { 40, 20 }, { 20, 20 } }, 100,
            { { 0, 0 }, { 30, 0 }, { 70, 0 } } },
        { "an item ending exactly at the width stays", { { 60, 20 }, { 40, 20 } }, 100, { { 0, 0 }, { 60, 0 } } },
        { "a fraction past the width wraps", { { 60, 20 }, { 40.5, 20 } }, 100, { { 0, 0 }, { 0, 20 } } },
        { "overflow opens further lines", { { 60, 20 }, { 60, 20 }, { 30, 20 }, { 60, 20 } }, 100,
            { { 0, 0 }, { 0, 20 }, { 60, 20 }, { 0, 40 } } },
        // The first line stays empty, and each too-wide item has a line of its own.
        { "items wider than the block", { { 120, 20 }, { 130, 25 }, { 10, 20 } }, 100,
            { { 0, 20 }, { 0, 45 }, { 0, 65 } } },
        // The step is the height of the item that opens the line, not the tallest of the line it ends.
        { "mixed heights", { { 50, 40 }, { 40, 10 }, { 30, 15 }, { 80, 30 } }, 100,
            { { 0, 0 }, { 50, 0 }, { 0, 15 }, { 0, 45 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flowPositions(c.sizes, c.width), c.positions);
        // A second pass starts afresh.
        EXPECT_EQ(flowPositions(c.sizes, c.width), c.positions);
    }
}

// The block stays 50 pixels high; a line below that shows past its edge, since the item views belong
// to the window, which a block would otherwise clip them to.
TEST(FlowLayoutTest, TheBlockKeepsItsHeightAndItsLowerLinesStayVisible)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* inner = new QWidget(&window);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    const QStringList items { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel" };
    auto* block = new FlowLayout(
        items,
        [](const QString& item) {
            auto* label = new QLabel(item);
            label->setStyleSheet(QStringLiteral("background: #3478f6; color: white; padding: 4px;"));
            return label;
        },
        inner);
    innerColumn->addWidget(block);
    column->addWidget(inner);
    column->addStretch(1);
    window.resize(160, 300);
    window.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(block->height(), FlowLayout::kBlockHeight);
    const QList<QWidget*> views = block->itemViews();
    ASSERT_EQ(views.size(), items.size());
    const QPoint blockOrigin = block->mapTo(&window, QPoint());
    const QSize firstHint = views[0]->sizeHint();
    EXPECT_EQ(views[0]->pos(), blockOrigin + QPoint(FlowLayout::kItemPadding, FlowLayout::kItemPadding));
    EXPECT_EQ(views[0]->size(), firstHint);
    int lowest = 0;
    for (QWidget* view : views) {
        EXPECT_EQ(view->parentWidget(), &window);
        EXPECT_TRUE(view->isVisible());
        EXPECT_LE(view->geometry().right(), blockOrigin.x() + block->width());
        lowest = std::max(lowest, view->geometry().bottom());
    }
    EXPECT_GT(lowest, blockOrigin.y() + FlowLayout::kBlockHeight);

    const QImage image = window.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("flow-layout-lines")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
    // The lowest item's pixels are drawn, below the block.
    const QRect last = views.last()->geometry();
    EXPECT_EQ(image.pixelColor(last.topLeft() + QPoint(1, 1)), QColor(0x34, 0x78, 0xf6));

    // The views go with the block.
    QPointer<QWidget> firstView = views[0];
    delete block;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstView.isNull());
}
