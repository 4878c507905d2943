/*
 * Shows the dashboard's insights section with fixed statistics and dictation times and checks its
 * two cards, the heatmap of days and the rhythm of hours. The fixture stops the clock on a
 * Wednesday; showSection() builds the section from the fixture's stats and history, and the tests
 * then send pointer, tooltip and key events straight to the cards' widgets. What comes back is
 * read from the visible labels, the tooltip and the accessible description. Tests that need other
 * inputs change the members before calling showSection().
 */
#include "ui/main/home/DashboardInsightsSection.h"

#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/ManualClock.h"
#include "ui/main/home/ConsistencyHeatmapCard.h"
#include "ui/main/home/SpeakingRhythmCard.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// Clocks move forward an hour at 2:00 on Sunday 8 March 2026.

class DashboardInsightsSectionTest : public testing::Test
{
protected:
    // Today is Wednesday 11 March 2026, 15:00 in New York, so column 25 of the grid is the week
    // from Sunday the 8th. The locale is set before a section exists, because dates, digits and
    // the hours in the tooltips are expected in its form.
    DashboardInsightsSectionTest()
        : clock(newYorkTime(3, 11, 15).toUTC())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        clock.setTimeZone(newYorkZone());
    }
    ~DashboardInsightsSectionTest() override { QLocale::setDefault(QLocale::system()); }

    // Replaces the section of an earlier call, so pointers to its cards are no longer valid
    // afterwards. The width is applied and laid out first because it decides whether the cards
    // stack; the height is then taken from the size hint that results.
    DashboardInsightsSection& showSection(int width)
    {
        section = std::make_unique<DashboardInsightsSection>(clock);
        section->setInputs(stats, history);
        section->resize(width, 400);
        section->show();
        QCoreApplication::processEvents();
        section->resize(width, section->sizeHint().height());
        QCoreApplication::processEvents();
        return *section;
    }

    // Lets pending layout and painting finish first, so that the picture shows the state just
    // tested.
    static void keep(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // Sent to the widget itself, so the result does not depend on where the real pointer is.
    static void movePointer(QWidget* widget, const QPointF& position)
    {
        QMouseEvent move(
            QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    // The texts the card shows, in layout order, of the visible labels.
    static QStringList visibleTexts(QWidget* card)
    {
        QStringList texts;
        for (QLabel* label : card->findChildren<QLabel*>()) {
            // isVisible() is true only when the parents are shown as well, so this needs a section
            // from showSection().
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
        }
        return texts;
    }

    ManualClock clock;
    // The words come from here but the sessions do not: Monday's entry begins with 4, while the
    // tests expect 2 sessions, the number of its entries in history. The total is 1234 + 20 =
    // 1,254 words on two days.
    QMap<QString, DailyStats> stats {
        { "2026-03-09", { 4, 1234, 60.0, 0 } },
        { "2026-03-10", { 1, 20, 10.0, 0 } },
    };
    // Two of the three fall between 9 and 10 o'clock though on different days, which makes 9 the
    // first peak with 2 and 14 the second with 1.
    QList<QDateTime> history {
        newYorkTime(3, 10, 9, 15),
        newYorkTime(3, 9, 9, 30),
        newYorkTime(3, 9, 14, 0),
    };
    // Declared after the clock it is built with, so it is destroyed before it.
    std::unique_ptr<DashboardInsightsSection> section;
};

} // namespace

TEST_F(DashboardInsightsSectionTest, CardsStandSideBySideFrom820PointsAndStackBelow)
{
    // 820 and 819 lie on the two sides of the limit; the other widths are well clear of it.
    for (const int width : { 1000, 820, 819, 500 }) {
        SCOPED_TRACE(width);
        showSection(width);
        const QRect heatmap = section->heatmapCard()->geometry();
        const QRect rhythm = section->rhythmCard()->geometry();
        if (width >= 820) {
            EXPECT_FALSE(section->isStacked());
            EXPECT_EQ(heatmap.top(), rhythm.top());
            // QRect::right() is left() + width() - 1, hence the extra 1: a card from 0 with width
            // 400 has right() 399, and a neighbour at 416 leaves 416 - 399 - 1 = 16. The same goes
            // for bottom() below.
            EXPECT_EQ(rhythm.left() - heatmap.right() - 1, 16);
        } else {
            EXPECT_TRUE(section->isStacked());
            EXPECT_EQ(rhythm.top() - heatmap.bottom() - 1, 16);
            EXPECT_EQ(heatmap.width(), width);
            EXPECT_EQ(rhythm.width(), width);
        }
        keep(section.get(), QStringLiteral("DashboardInsightsSection-%1").arg(width));
    }

    // A section that narrows later follows its new width.
    showSection(1000);
    // The section gets no new inputs here; the resize alone has to switch the layout.
    section->resize(700, section->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(section->isStacked());
}

TEST_F(DashboardInsightsSectionTest, HoveringADayShowsItsFigures)
{
    showSection(1000);
    ConsistencyHeatmapCard* card = section->heatmapCard();
    QWidget* grid = card->grid();
    // The grid opens at its oldest weeks.
    EXPECT_EQ(card->gridScrollArea()->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(visibleTexts(card).contains("Hover a day for details"));
    EXPECT_TRUE(visibleTexts(card).contains("2 active days · 1,254 words"));

    // Today is the Wednesday of the last column; Monday is its second row.
    movePointer(grid, InsightsModel::cellRect(25, 1).center());
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(card->hovered());
    EXPECT_EQ(card->hovered()->date, QDate(2026, 3, 9).startOfDay(newYorkZone()));
    QStringList texts = visibleTexts(card);
    EXPECT_TRUE(texts.contains("Mon, Mar 9, 2026"));
    EXPECT_TRUE(texts.contains("1,234 words"));
    EXPECT_TRUE(texts.contains("2 sessions"));
    EXPECT_FALSE(texts.contains("Hover a day for details"));
    // The description writes 1234 without the separator that the label uses.
    EXPECT_EQ(grid->accessibleDescription(), "Mar 9, 2026, 1234 words in 2 sessions");
    keep(card, QStringLiteral("ConsistencyHeatmapCard-hovered"));

    // Straight to the neighbour below.
    movePointer(grid, InsightsModel::cellRect(25, 2).center());
    EXPECT_EQ(card->hovered()->date, QDate(2026, 3, 10).startOfDay(newYorkZone()));
    EXPECT_TRUE(visibleTexts(card).contains("1 session"));

    // Row 5 is Friday the 13th, two days after the clock's today; it still answers, as a day
    // without dictation.
    movePointer(grid, InsightsModel::cellRect(25, 5).center());
    EXPECT_TRUE(visibleTexts(card).contains("No dictation that day"));

    // Into the gap between two columns, then out of the grid.
    movePointer(grid, InsightsModel::cellRect(25, 2).topLeft() - QPointF(1.5, 0));
    EXPECT_FALSE(card->hovered());
    // Back onto a day first, so that the leave event has something to clear.
    movePointer(grid, InsightsModel::cellRect(25, 2).center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid, &leave);
    EXPECT_FALSE(card->hovered());
    EXPECT_TRUE(visibleTexts(card).contains("Hover a day for details"));
}

TEST_F(DashboardInsightsSectionTest, EachDayIsReadOutUnderThePointerAndTheKeyboard)
{
    showSection(1000);
    ConsistencyHeatmapCard* card = section->heatmapCard();
    QWidget* grid = card->grid();

    // The pointer gets the day from a tooltip event here, without a move before it.
    const QPoint overMonday = InsightsModel::cellRect(25, 1).center().toPoint();
    QHelpEvent help(QEvent::ToolTip, overMonday, grid->mapToGlobal(overMonday));
    QApplication::sendEvent(grid, &help);
    EXPECT_EQ(QToolTip::text(), "Mar 9, 2026, 1234 words in 2 sessions");
    QToolTip::hideText();

    // Tab brings the keyboard to today, Wednesday of the last week; the arrows walk weeks and days and
    // stop at the grid's edges. Assistive technology reads the day from the grid's description.
    section->activateWindow();
    // A widget gets the keyboard only in an active window, and the window system may take a while
    // to activate it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == section.get(); }));
    EXPECT_EQ(grid->focusPolicy(), Qt::TabFocus);
    // Starts with nothing focused, so that Tab has to find the grid by itself.
    grid->clearFocus();
    EXPECT_FALSE(card->hovered());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(section.get(), &tab);
    ASSERT_TRUE(grid->hasFocus());
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(readOut, nullptr);
    EXPECT_EQ(readOut->text(QAccessible::Description), "Mar 11, 2026, no dictation");
    struct Step
    {
        Qt::Key key;
        QString description;
    };
    // Left goes back a week and Right forward, Up goes back a day. The second Right in the last
    // week and the second Up on Sunday the 8th change nothing. The description keeps the plural
    // for a single session, unlike the card's label.
    const Step steps[] = {
        { Qt::Key_Left, "Mar 4, 2026, no dictation" },
        { Qt::Key_Right, "Mar 11, 2026, no dictation" },
        { Qt::Key_Right, "Mar 11, 2026, no dictation" },
        { Qt::Key_Up, "Mar 10, 2026, 20 words in 1 sessions" },
        { Qt::Key_Up, "Mar 9, 2026, 1234 words in 2 sessions" },
        { Qt::Key_Up, "Mar 8, 2026, no dictation" },
        { Qt::Key_Up, "Mar 8, 2026, no dictation" },
    };
    for (const Step& step : steps) {
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
        EXPECT_EQ(readOut->text(QAccessible::Description), step.description) << step.key;
    }
    EXPECT_TRUE(visibleTexts(card).contains("No dictation that day"));
    keep(card, QStringLiteral("ConsistencyHeatmapCard-keyboard"));

    grid->clearFocus();
    EXPECT_FALSE(card->hovered());
    // Without the focus no day is picked, so the description must be empty rather than keep the
    // last one.
    EXPECT_EQ(readOut->text(QAccessible::Description), QString());
}

TEST_F(DashboardInsightsSectionTest, RhythmShowsBarsPeaksAndTheCountOfAnHour)
{
    showSection(1000);
    SpeakingRhythmCard* card = section->rhythmCard();
    // The histogram exists only when there are dictations to count, as the test of empty inputs
    // shows; this one goes on to use the pointer.
    ASSERT_NE(card->histogram(), nullptr);
    EXPECT_EQ(card->peaks(), QList<PeakHour>({ { 9, 2 }, { 14, 1 } }));
    EXPECT_TRUE(visibleTexts(card).contains("Peak:"));
    EXPECT_FALSE(visibleTexts(card).contains("Dictate a few times and your peak hours will appear here."));

    QWidget* histogram = card->histogram();
    // Worked out with the histogram's present size, so the point below falls on the bar of 9
    // o'clock however wide the card turned out.
    const QList<RhythmBar> bars = InsightsModel::rhythmBars(card->hourBuckets(), histogram->size());
    const QPoint overNine = bars[9].bar.center().toPoint();
    QHelpEvent help(QEvent::ToolTip, overNine, histogram->mapToGlobal(overNine));
    QApplication::sendEvent(histogram, &help);
    EXPECT_EQ(QToolTip::text(), "9 AM \u2014 2 dictations");
    QToolTip::hideText();
    keep(card, QStringLiteral("SpeakingRhythmCard"));
}

TEST_F(DashboardInsightsSectionTest, EmptyInputsShowTheEmptyStates)
{
    // Emptied before showSection(), which passes these members on.
    stats.clear();
    history.clear();
    showSection(1000);

    ConsistencyHeatmapCard* heatmap = section->heatmapCard();
    EXPECT_TRUE(visibleTexts(heatmap).contains("0 active days · 0 words"));
    movePointer(heatmap->grid(), InsightsModel::cellRect(3, 3).center());
    EXPECT_TRUE(visibleTexts(heatmap).contains("No dictation that day"));

    SpeakingRhythmCard* rhythm = section->rhythmCard();
    // The histogram is absent, not merely hidden, so callers have to check the pointer.
    EXPECT_EQ(rhythm->histogram(), nullptr);
    const QStringList texts = visibleTexts(rhythm);
    EXPECT_TRUE(texts.contains("Dictate a few times and your peak hours will appear here."));
    EXPECT_FALSE(texts.contains("Peak:"));
    keep(section.get(), QStringLiteral("DashboardInsightsSection-empty"));
}

TEST_F(DashboardInsightsSectionTest, RebuildingAfterMidnightShowsTheNewDay)
{
    showSection(1000);
    EXPECT_EQ(section->heatmapCard()->weeks()[25][0].date.date(), QDate(2026, 3, 8));

    // Into Sunday the 15th, a new week: the grid moves on by one column.
    clock.setNow(newYorkTime(3, 15, 0, 10).toUTC());
    // The clock does not announce the change here; giving the same inputs again is what makes the
    // section read the new day.
    section->setInputs(stats, history);
    const auto& weeks = section->heatmapCard()->weeks();
    EXPECT_EQ(weeks[25][0].date.date(), QDate(2026, 3, 15));
    // Monday the 9th was in column 25 before and has moved one to the left with its words.
    EXPECT_EQ(weeks[24][1].wordCount, 1234);
    EXPECT_FALSE(section->heatmapCard()->hovered());
}

TEST_F(DashboardInsightsSectionTest, SecondaryTextFollowsANewPalette)
{
    showSection(1000);
    QPalette dark = section->palette();
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    // Set on the section alone, after it was shown: the labels inside have to pick it up through
    // inheritance.
    section->setPalette(dark);
    QCoreApplication::processEvents();

    for (QWidget* card :
        { static_cast<QWidget*>(section->heatmapCard()), static_cast<QWidget*>(section->rhythmCard()) }) {
        const auto labels = card->findChildren<QLabel*>();
        // One known caption for each card, found by its text; if a card has neither, the check
        // below ends the test before the iterator is read.
        const auto caption = std::find_if(labels.cbegin(), labels.cend(),
            [](QLabel* label) { return label->text() == "Last 24-hour rhythm" || label->text() == "Less"; });
        ASSERT_NE(caption, labels.cend());
        const QColor colour = (*caption)->palette().color(QPalette::WindowText);
        // rgb() leaves the opacity out, so the colour is compared here and the 0.55 separately,
        // with some room for rounding.
        EXPECT_EQ(colour.rgb(), QColor(240, 240, 240).rgb());
        EXPECT_NEAR(colour.alphaF(), 0.55, 0.01);
    }
    keep(section.get(), QStringLiteral("DashboardInsightsSection-dark"));
}
