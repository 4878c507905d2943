#include "ui/main/home/HomeContentView.h"

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "support/HistoryItems.h"
#include "support/NewYorkTime.h"
#include "support/QtPrinters.h"
#include "support/ScopedPalette.h"
#include "support/ShortcutOnFakes.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeSystemInfo.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/CompactTranscriptionRow.h"
#include "ui/main/home/ConsistencyHeatmapCard.h"
#include "ui/main/home/DashboardInsightsSection.h"
#include "ui/main/home/SpeakingRhythmCard.h"
#include "ui/main/home/StatsDetailDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class HomeContentViewTest : public testing::Test
{
protected:
    HomeContentViewTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        env.clock().setTimeZone(newYorkZone());
        // Sunday 2026-03-08 10:00, the day New York's clocks go forward; the first start is that morning.
        env.clock().setNow(newYorkTime(3, 8, 8));
        appState = std::make_unique<AppState>(UserDefaults::standard(), env.clock());
        env.clock().setNow(newYorkTime(3, 8, 10));
        systemInfo.userName = QStringLiteral("Ann <b>Lee</b>");
    }
    ~HomeContentViewTest() override { QLocale::setDefault(m_locale); }

    std::unique_ptr<HomeContentView> makePage(QSize size = QSize(900, 800))
    {
        auto page = std::make_unique<HomeContentView>(HomeContentView::Dependencies { analytics, history, *appState,
            shortcut.manager, pasteboard, systemInfo, env.clock(), AppSettings::shared() });
        page->resize(size);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    // Dictations, newest first as the history keeps them, each counted by the statistics.
    void dictate(const QList<std::pair<QDateTime, QString>>& dictations)
    {
        QList<TranscriptionHistoryItem> items = history.transcriptions();
        for (const auto& [at, text] : dictations) {
            items.prepend(historyItemAt(at, text));
            analytics.recordTranscription(text.split(' ').size(), 2.0, 0.5);
        }
        history.setTranscriptions(items);
    }

    static QStringList headingTexts(const HomeContentView& page)
    {
        QStringList texts;
        for (const QLabel* label : page.dayHeadings())
            texts << label->text();
        return texts;
    }
    static QStringList rowTexts(const HomeContentView& page)
    {
        QStringList texts;
        for (const CompactTranscriptionRow* row : page.rows())
            texts << row->model().item().text;
        return texts;
    }
    static void keep(QWidget& page, const char* name)
    {
        const QImage image = page.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
    }

    TestEnvironment env;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    UsageAnalytics analytics { UserDefaults::standard(), env.clock() };
    std::unique_ptr<AppState> appState;
    ShortcutOnFakes shortcut;
    FakePasteboard pasteboard;
    FakeSystemInfo systemInfo;

private:
    QLocale m_locale;
};

TEST_F(HomeContentViewTest, FirstDayWithoutDictationShowsTheStripAlone)
{
    const auto page = makePage();
    // The name is the user's, never markup.
    EXPECT_EQ(page->greetingLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->greetingLabel()->text(), "Welcome back, Ann <b>Lee</b>");
    EXPECT_EQ(page->statsPillTexts(), QStringList({ "1 days", "0", "0", "0 WPM" }));
    EXPECT_EQ(page->statsStrip()->toolTip(), "Click to view detailed statistics");
    EXPECT_EQ(page->timeSavedCard(), nullptr);
    EXPECT_FALSE(page->recentSection()->isVisible());
    keep(*page, "home_page_empty");
}

TEST_F(HomeContentViewTest, DictationsFillTheFiguresTheCardAndTheDaysAsTheyArrive)
{
    const auto page = makePage();
    dictate({
        { newYorkTime(3, 1, 9), "a week ago Sunday" },
        { newYorkTime(3, 6, 12), "friday words here" },
        { newYorkTime(3, 7, 23, 59), "just before midnight" },
        { newYorkTime(3, 8, 0, 1), "just after midnight" },
        { newYorkTime(3, 8, 9, 30), "this morning" },
    });
    QCoreApplication::processEvents();

    // 15 words in 10 seconds of speech: 90 a minute.
    EXPECT_EQ(page->statsPillTexts(), QStringList({ "1 days", "5", "15", "90 WPM" }));
    ASSERT_NE(page->timeSavedCard(), nullptr);
    EXPECT_TRUE(page->timeSavedCard()->isVisible());
    EXPECT_TRUE(page->recentSection()->isVisible());
    EXPECT_EQ(page->totalLabel()->text(), "5 total");
    // Sunday starts the week in this locale, so Friday is in an earlier one.
    EXPECT_EQ(headingTexts(*page), QStringList({ "TODAY", "YESTERDAY", "MAR 6, 2026", "MAR 1, 2026" }));
    EXPECT_EQ(rowTexts(*page),
        QStringList({ "this morning", "just after midnight", "just before midnight", "friday words here",
            "a week ago Sunday" }));
    keep(*page, "home_page_full");
}

TEST_F(HomeContentViewTest, DeletingFromARowRemovesItsDayWhenLastAndTheSectionWithTheLastItem)
{
    dictate({
        { newYorkTime(3, 7, 15), "yesterday only" },
        { newYorkTime(3, 8, 9), "first today" },
        { newYorkTime(3, 8, 9, 30), "second today" },
    });
    const auto page = makePage();
    const auto deleteRow = [&](const QString& text) {
        for (CompactTranscriptionRow* row : page->rows())
            if (row->model().item().text == text) {
                row->deleteButton()->click();
                QCoreApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no row " << text.toStdString();
    };

    deleteRow("first today");
    EXPECT_EQ(history.transcriptions().size(), 2);
    EXPECT_EQ(headingTexts(*page), QStringList({ "TODAY", "YESTERDAY" }));
    EXPECT_EQ(rowTexts(*page), QStringList({ "second today", "yesterday only" }));
    EXPECT_EQ(page->totalLabel()->text(), "2 total");

    // An edit changes the row in place, on its day.
    history.updateText(history.transcriptions().last(), QStringLiteral("yesterday edited"));
    QCoreApplication::processEvents();
    EXPECT_EQ(headingTexts(*page), QStringList({ "TODAY", "YESTERDAY" }));
    EXPECT_EQ(rowTexts(*page), QStringList({ "second today", "yesterday edited" }));

    deleteRow("yesterday edited");
    EXPECT_EQ(headingTexts(*page), QStringList({ "TODAY" }));
    EXPECT_EQ(rowTexts(*page), QStringList({ "second today" }));

    deleteRow("second today");
    EXPECT_TRUE(history.transcriptions().isEmpty());
    EXPECT_FALSE(page->recentSection()->isVisible());
    EXPECT_TRUE(page->dayHeadings().isEmpty());
}

// Tab goes down the rows as they stand, also after a dictation made while the page is open.
TEST_F(HomeContentViewTest, TabFollowsTheRowsAfterANewDictation)
{
    dictate({ { newYorkTime(3, 7, 9), "yesterday" }, { newYorkTime(3, 8, 8), "earlier today" } });
    const auto page = makePage();
    dictate({ { newYorkTime(3, 8, 9), "just now" } });
    QCoreApplication::processEvents();
    ASSERT_EQ(rowTexts(*page), QStringList({ "just now", "earlier today", "yesterday" }));

    QStringList stops;
    for (QWidget* widget = page->nextInFocusChain(); widget != page.get(); widget = widget->nextInFocusChain()) {
        if (auto* row = qobject_cast<CompactTranscriptionRow*>(widget))
            stops << row->model().item().text;
        else if (auto* button = qobject_cast<QToolButton*>(widget);
                 button && qobject_cast<CompactTranscriptionRow*>(button->parentWidget()))
            stops << button->toolTip();
    }
    EXPECT_EQ(stops,
        QStringList({ "just now", "Copy to clipboard", "Delete", "earlier today", "Copy to clipboard", "Delete",
            "yesterday", "Copy to clipboard", "Delete" }));
}

// A long history opens with the first rows only and makes the rest as the page scrolls to them, all of
// them in the end.
TEST_F(HomeContentViewTest, ALongHistoryIsMadeAsThePageScrolls)
{
    QList<TranscriptionHistoryItem> items;
    for (int i = 0; i < 300; ++i)
        items << historyItemAt(newYorkTime(3, 8, 9).addSecs(-3600LL * 7 * i), QStringLiteral("dictation %1").arg(i));
    history.setTranscriptions(items);
    const auto page = makePage(QSize(900, 600));
    const qsizetype first = page->rows().size();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 300);
    EXPECT_EQ(page->totalLabel()->text(), "300 total");

    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    for (int step = 0; step < 1000 && page->rows().size() < 300; ++step) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    const QStringList texts = rowTexts(*page);
    ASSERT_EQ(texts.size(), 300);
    EXPECT_EQ(texts.first(), "dictation 0");
    EXPECT_EQ(texts.last(), "dictation 299");

    // With every row made, a dictation at the top and a delete deep down leave the rest in place,
    // each day under one heading.
    dictate({ { newYorkTime(3, 8, 9, 30), "newest" } });
    QCoreApplication::processEvents();
    history.deleteTranscription(history.transcriptions()[150]);
    QCoreApplication::processEvents();
    QStringList expected { "newest" };
    for (int i = 0; i < 300; ++i)
        if (i != 149)
            expected << QStringLiteral("dictation %1").arg(i);
    EXPECT_EQ(rowTexts(*page), expected);
    EXPECT_EQ(page->dayHeadings().size(), HomeModel::groupByDay(history.transcriptions(), newYorkZone()).size());
}

// Tab stops only at controls, never at a scroll view that shows no focus, and the page scrolls down
// to the row Tab reaches.
TEST_F(HomeContentViewTest, TabStopsAtControlsOnlyAndThePageFollowsItDown)
{
    QList<TranscriptionHistoryItem> items;
    for (int i = 0; i < 100; ++i)
        items << historyItemAt(newYorkTime(3, 8, 9).addSecs(-3600LL * 7 * i), QStringLiteral("dictation %1").arg(i));
    history.setTranscriptions(items);
    const auto page = makePage(QSize(900, 600));
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));

    for (QWidget* widget = page->nextInFocusChain(); widget != page.get(); widget = widget->nextInFocusChain())
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(page.get()))
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(widget), nullptr) << widget->metaObject()->className();

    const QWidget* viewport = page->scrollArea()->viewport();
    const auto inView = [&](const QWidget* widget) {
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    };
    ASSERT_GT(page->rows().size(), 30);
    CompactTranscriptionRow* target = page->rows()[30];
    ASSERT_FALSE(inView(target));
    page->rows().first()->setFocus(Qt::TabFocusReason);
    for (int step = 0; step < 200 && QApplication::focusWidget() != target; ++step) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(QApplication::focusWidget(), target);
    EXPECT_TRUE(inView(target));
}

// A dictation brings the insights up to date in place: the day the keyboard is on keeps the focus and
// shows its new figures, and the cards are painted once for it.
TEST_F(HomeContentViewTest, ADictationKeepsTheFocusInTheInsightsAndPaintsThemOnce)
{
    dictate({ { newYorkTime(3, 7, 9), "yesterday words" } });
    const auto page = makePage(QSize(1000, 800));
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
    auto* insights = page->findChild<DashboardInsightsSection*>();
    ASSERT_NE(insights, nullptr);
    ConsistencyHeatmapCard* heatmap = insights->heatmapCard();
    SpeakingRhythmCard* rhythm = insights->rhythmCard();
    QWidget* grid = heatmap->grid();
    page->scrollArea()->ensureWidgetVisible(insights);
    // Arriving by keyboard picks today, whose statistics hold the first dictation's words (they are
    // counted when made, now).
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    ASSERT_TRUE(heatmap->hovered());
    EXPECT_EQ(heatmap->hovered()->date.date(), QDate(2026, 3, 8));
    EXPECT_EQ(heatmap->hovered()->wordCount, 2);
    QCoreApplication::processEvents();

    PaintCounter gridPaints(grid);
    PaintCounter rhythmPaints(rhythm);
    dictate({ { newYorkTime(3, 8, 9, 30), "two words" } });
    ASSERT_TRUE(waitUntil([&] { return gridPaints.count > 0 && rhythmPaints.count > 0; }));
    QCoreApplication::processEvents();

    EXPECT_EQ(insights->heatmapCard(), heatmap);
    EXPECT_EQ(insights->rhythmCard(), rhythm);
    EXPECT_TRUE(grid->hasFocus());
    ASSERT_TRUE(heatmap->hovered());
    EXPECT_EQ(heatmap->hovered()->date.date(), QDate(2026, 3, 8));
    EXPECT_EQ(heatmap->hovered()->wordCount, 4);
    EXPECT_EQ(heatmap->hovered()->sessionCount, 1);
    EXPECT_EQ(rhythm->peaks(), QList<PeakHour>({ { 9, 2 } }));
    EXPECT_EQ(gridPaints.count, 1);
    EXPECT_EQ(rhythmPaints.count, 1);
    keep(*page, "home_page_insights_focus");
}

TEST_F(HomeContentViewTest, SecondaryLinesFollowAThemeChange)
{
    dictate({ { newYorkTime(3, 8, 9), "some words" } });
    const auto page = makePage();
    const ScopedPalette dark(ScopedPalette::dark());
    QCoreApplication::processEvents();

    const QColor secondary = ViewStyle::withAlpha(QColor(235, 235, 235), 0.55);
    ASSERT_EQ(page->dayHeadings().size(), 1);
    for (const QLabel* label : { page->totalLabel(), page->dayHeadings().first() })
        EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary) << label->text().toStdString();
    keep(*page, "home_page_dark");
}

// The page at the main window's smallest size: a long name wraps, and one longer than the line is cut,
// while the figures and every section keep inside the window.
TEST_F(HomeContentViewTest, ALongNameLeavesTheFiguresInsideANarrowWindow)
{
    dictate({ { newYorkTime(3, 8, 9), "some words" } });
    systemInfo.userName = QStringLiteral("Maximiliana Konstantinopoulou-Whitfield-Abernathy-Llewellyn");
    const auto page = makePage(QSize(660, 700));
    const QWidget* viewport = page->scrollArea()->viewport();
    EXPECT_LE(page->scrollArea()->widget()->width(), viewport->width());
    const QAbstractButton* strip = page->statsStrip();
    EXPECT_LE(strip->mapTo(viewport, QPoint(strip->width(), 0)).x(), viewport->width());
    EXPECT_EQ(
        page->greetingLabel()->text(), "Welcome back, Maximiliana Konstantinopoulou-Whitfield-Abernathy-Llewellyn");
    keep(*page, "home_page_narrow");

    // With room for it the greeting keeps to one line.
    systemInfo.userName = QStringLiteral("Ann Lee");
    const auto wide = makePage(QSize(1100, 700));
    EXPECT_LT(wide->greetingLabel()->height(), 2 * wide->greetingLabel()->fontMetrics().lineSpacing());
}

TEST_F(HomeContentViewTest, TheStripOpensTheDetailedStatisticsOverThePage)
{
    const auto page = makePage();
    page->statsStrip()->click();
    QCoreApplication::processEvents();
    StatsDetailDialog* dialog = page->statsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->close();
    EXPECT_TRUE(waitUntil([&] { return page->statsDialog() == nullptr; }));
}

} // namespace
