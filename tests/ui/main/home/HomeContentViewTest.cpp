/*
 * Runs the home page on real stores for history, statistics and settings, with fakes for the
 * clipboard and the computer, and uses it by pointer and keyboard. The fixture fixes the time at a
 * Sunday morning in New York; dictate() feeds history and statistics together, and a page already
 * open has to follow once events are processed. Results are read from the list model, the labels,
 * the accessible texts and, for colours and repaints, from pixels and paint events. The helpers
 * send events to the widgets themselves, so tests that use the keyboard first activate the window
 * and set the focus.
 */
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
#include "ui/common/RowListView.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/CompactTranscriptionRowDelegate.h"
#include "ui/main/home/ConsistencyHeatmapCard.h"
#include "ui/main/home/DashboardInsightsSection.h"
#include "ui/main/home/HomeListModel.h"
#include "ui/main/home/SpeakingRhythmCard.h"
#include "ui/main/home/StatsDetailDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Counts from here on; paints still pending at this moment are included, so process events
    // before creating one.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Returns false so that the widget still gets the event and paints itself.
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
        // Created while the clock reads 8:00, which becomes the first start; the strip later
        // counts its days from there and reads "1 days".
        appState = std::make_unique<AppState>(UserDefaults::standard(), env.clock());
        // Two hours on, so that the dictations the tests place at 9:00 and 9:30 today lie in the
        // past.
        env.clock().setNow(newYorkTime(3, 8, 10));
        // Holds markup on purpose: the greeting has to show the tags as ordinary characters.
        systemInfo.userName = QStringLiteral("Ann <b>Lee</b>");
    }
    ~HomeContentViewTest() override { QLocale::setDefault(m_locale); }

    // Reads the fixture's stores, so the page must not outlive the test. What it should show from
    // the start, such as the user's name, has to be set before this call; the events are processed
    // so that the layout is done on return.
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
        // Each new item goes on top, so a list given oldest first ends up newest first.
        QList<TranscriptionHistoryItem> items = history.transcriptions();
        // The statistics get no date, so they count the words for the clock's today even when `at`
        // lies on an earlier day. Each dictation counts as 2 seconds of speech.
        for (const auto& [at, text] : dictations) {
            items.prepend(historyItemAt(at, text));
            analytics.recordTranscription(text.split(' ').size(), 2.0, 0.5);
        }
        // Set once for the whole batch rather than once for each dictation.
        history.setTranscriptions(items);
    }

    // An entry without an item is a day's heading; one with an item is a dictation.
    static QStringList headingTexts(const HomeContentView& page)
    {
        QStringList texts;
        for (const HomeListEntry& entry : page.listModel().items())
            if (!entry.item)
                texts << entry.heading;
        return texts;
    }
    static QStringList rowTexts(const HomeContentView& page)
    {
        QStringList texts;
        for (const HomeListEntry& entry : page.listModel().items())
            if (entry.item)
                texts << entry.item->text;
        return texts;
    }
    // Finds the first row with this text, so the texts in a test should differ.
    static QModelIndex rowOf(const HomeContentView& page, const QString& text)
    {
        const QList<HomeListEntry>& entries = page.listModel().items();
        for (int row = 0; row < entries.size(); ++row)
            if (entries[row].item && entries[row].item->text == text)
                return page.listModel().index(row);
        // Records the failure but does not end the test; a fatal check cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no row " << text.toStdString();
        return {};
    }
    static void mouse(QWidget* widget, QEvent::Type type, QPoint at)
    {
        // Qt tells the button that caused an event from those held after it: on a release the left
        // button is the cause, yet none is held any more. A move has neither.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    // The pointer over the row of `text`, then a click on one of the buttons it brings up.
    static void clickButton(HomeContentView& page, const QString& text, CompactTranscriptionRowDelegate::Button button)
    {
        const QModelIndex row = rowOf(page, text);
        QWidget* viewport = page.list()->viewport();
        // The move has to come first, because a row has no buttons until it is under the pointer.
        mouse(viewport, QEvent::MouseMove, page.list()->visualRect(row).center());
        const std::optional<RowButton> shown = page.list()->buttonOf(row, button);
        // Returns from this helper only; the calling test goes on, with its failure recorded.
        ASSERT_TRUE(shown) << text.toStdString();
        mouse(viewport, QEvent::MouseButtonPress, shown->rect.center());
        mouse(viewport, QEvent::MouseButtonRelease, shown->rect.center());
        QCoreApplication::processEvents();
    }
    // Goes to whichever widget holds the focus, so one must have it before the first key.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QCoreApplication::processEvents();
    }
    static QString currentText(const HomeContentView& page)
    {
        // On a heading, or without a current row, there is no dictation and the text is empty.
        const TranscriptionHistoryItem* item = page.listModel().dictationAt(page.list()->currentIndex().row());
        return item ? item->text : QString();
    }
    // Whether `row` of the list stands wholly inside what the page shows.
    static bool inView(const HomeContentView& page, const QModelIndex& row)
    {
        // The row's rectangle is in the list's coordinates and is moved into those of the page's
        // scroll area, which does the scrolling. A row that is partly cut off does not count as in
        // view.
        const QWidget* viewport = page.scrollArea()->viewport();
        const QRect rect = page.list()->visualRect(row);
        return viewport->rect().contains(QRect(page.list()->viewport()->mapTo(viewport, rect.topLeft()), rect.size()));
    }
    static void keep(QWidget& page, const char* name)
    {
        const QImage image = page.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
    }

    // First, because the stores below take their defaults, path and clock from it as they are
    // constructed.
    TestEnvironment env;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    UsageAnalytics analytics { UserDefaults::standard(), env.clock() };
    // A pointer, so that the constructor can set the clock before the state is created.
    std::unique_ptr<AppState> appState;
    ShortcutOnFakes shortcut;
    FakePasteboard pasteboard;
    FakeSystemInfo systemInfo;

private:
    // Copies the default locale before the constructor's body replaces it, which is why the
    // destructor can put back the one from before the test.
    QLocale m_locale;
};

TEST_F(HomeContentViewTest, FirstDayWithoutDictationShowsTheStripAlone)
{
    const auto page = makePage();
    // The name is the user's, never markup.
    EXPECT_EQ(page->greetingLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->greetingLabel()->text(), "Welcome back, Ann <b>Lee</b>");
    // With no speech yet the speed has to read 0, not the result of dividing by zero seconds.
    EXPECT_EQ(page->statsPillTexts(), QStringList({ "1 days", "0", "0", "0 WPM" }));
    EXPECT_EQ(page->statsStrip()->toolTip(), "Click to view detailed statistics");
    // The card is not created at all, while the recent section exists and is just hidden.
    EXPECT_EQ(page->timeSavedCard(), nullptr);
    EXPECT_FALSE(page->recentSection()->isVisible());
    keep(*page, "home_page_empty");
}

TEST_F(HomeContentViewTest, DictationsFillTheFiguresTheCardAndTheDaysAsTheyArrive)
{
    // Opened before the dictations, so the figures below can only come from updates.
    const auto page = makePage();
    // The word counts are 4, 3, 3, 3 and 2, together 15. The two around midnight are two minutes
    // apart but belong to different days, so grouping has to go by the calendar date and not by
    // elapsed time.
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
    const auto deleteRow
        = [&](const QString& text) { clickButton(*page, text, CompactTranscriptionRowDelegate::deleteButton); };

    // One of today's two goes, so both headings must stay.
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

    // The last dictation of its day takes the heading with it.
    deleteRow("yesterday edited");
    EXPECT_EQ(headingTexts(*page), QStringList({ "TODAY" }));
    EXPECT_EQ(rowTexts(*page), QStringList({ "second today" }));

    deleteRow("second today");
    EXPECT_TRUE(history.transcriptions().isEmpty());
    // The section is hidden again, as on a page without history.
    EXPECT_FALSE(page->recentSection()->isVisible());
    EXPECT_TRUE(headingTexts(*page).isEmpty());
}

// What each row of the history says: a day's heading, which the keyboard passes over, or a dictation
// with its time, words and length.
TEST_F(HomeContentViewTest, EachRowOfTheHistoryReadsItsDayOrItsDictation)
{
    dictate({ { newYorkTime(3, 7, 15, 20), "yesterday only" }, { newYorkTime(3, 8, 9, 5), "two words" } });
    const auto page = makePage();
    const HomeListModel& rows = page->listModel();
    // Two dictations on two days make four rows, since each day adds its heading.
    ASSERT_EQ(rows.rowCount(), 4);
    const struct
    {
        int row;
        bool heading;
        const char* shown;
        const char* time;
        const char* words;
        const char* spoken;
    } cases[] = {
        { 0, true, "TODAY", "", "", "TODAY" },
        { 1, false, "two words", "9:05 AM", "2 words", "9:05 AM, 2 words, 0s: two words" },
        { 2, true, "YESTERDAY", "", "", "YESTERDAY" },
        { 3, false, "yesterday only", "3:20 PM", "2 words", "3:20 PM, 2 words, 0s: yesterday only" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QModelIndex index = rows.index(c.row);
        EXPECT_EQ(index.data(HomeListModel::IsHeadingRole).toBool(), c.heading);
        EXPECT_EQ(index.data().toString(), c.shown);
        EXPECT_EQ(index.data(HomeListModel::TimeTextRole).toString(), c.time);
        EXPECT_EQ(index.data(HomeListModel::WordsTextRole).toString(), c.words);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), c.spoken);
        // Qt's list views pass over rows that are not enabled, so this flag is what keeps the
        // keyboard off the headings.
        EXPECT_EQ(bool(rows.flags(index) & Qt::ItemIsEnabled), !c.heading);
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->list());
    ASSERT_NE(list, nullptr);
    // Assistive technology counts the headings too, four rows in all.
    EXPECT_EQ(list->childCount(), 4);
    // A heading, which the keyboard passes over, is painted in the page's secondary colour all the
    // same, not the dimmer one of what cannot be used: its letters hold that colour over the page.
    RowListView* view = page->list();
    // What lies outside the scroll area's viewport is clipped from the picture, so the list is
    // brought into view first.
    page->scrollArea()->ensureWidgetVisible(view);
    QCoreApplication::processEvents();
    const QRect heading = view->visualRect(rows.index(0));
    const QImage picture
        = page->grab(QRect(view->viewport()->mapTo(page.get(), heading.topLeft()), heading.size())).toImage();
    const QColor text = page->palette().color(QPalette::WindowText);
    const QColor window = page->palette().color(QPalette::Window);
    // The colour of 55 percent opaque letters on the ground behind them. For black on white each
    // channel gives 0.45 * 255 = 114.75, rounded to 115.
    const auto blend = [](int letter, int ground) { return int(std::lround(0.55 * letter + 0.45 * ground)); };
    const QColor letters(
        blend(text.red(), window.red()), blend(text.green(), window.green()), blend(text.blue(), window.blue()));
    // One matching pixel is enough, because smoothed edges are paler than the letters' full
    // colour. Each channel may be off by 2 for rounding.
    bool found = false;
    for (int y = 0; y < picture.height() && !found; ++y)
        for (int x = 0; x < picture.width() && !found; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            found = std::abs(pixel.red() - letters.red()) <= 2 && std::abs(pixel.green() - letters.green()) <= 2
                && std::abs(pixel.blue() - letters.blue()) <= 2;
        }
    EXPECT_TRUE(found) << letters.name().toStdString();
}

// The pointer over a row brings up the buttons and the whole text; copy puts the text as it stands on
// the clipboard, in place of what another application put there.
TEST_F(HomeContentViewTest, ARowUnderThePointerRisesWithItsWholeTextAndItsButtons)
{
    const QString fiveLines = QStringLiteral("first\nsecond\nthird\nfourth\nfifth");
    dictate({ { newYorkTime(3, 8, 9), "below" }, { newYorkTime(3, 8, 9, 30), fiveLines } });
    const auto page = makePage();
    RowListView* list = page->list();
    const QModelIndex row = rowOf(*page, fiveLines);
    const int lineSpacing = list->fontMetrics().lineSpacing();
    // The height at rest. It shows three of the five lines, so the full text has to add exactly
    // two line spacings.
    const int cut = list->visualRect(row).height();
    EXPECT_TRUE(list->buttonsOf(row).isEmpty());
    keep(*page, "home_page_row");

    mouse(list->viewport(), QEvent::MouseMove, list->visualRect(row).center());
    // Copy comes first and delete second; a click through clickButton() depends on these
    // rectangles.
    const QList<RowButton> buttons = list->buttonsOf(row);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].toolTip, "Copy to clipboard");
    EXPECT_EQ(buttons[1].toolTip, "Delete");
    // The text grows to its five lines.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return list->visualRect(row).height() == cut + 2 * lineSpacing;
    }));
    keep(*page, "home_page_row_raised");

    // Two formats from elsewhere, so that a copy which replaced just the plain text would leave
    // the foreign HTML behind.
    pasteboard.copyFromOtherApplication(
        { { QStringLiteral("text/html"), "<b>theirs</b>" }, { QStringLiteral("text/plain"), "theirs" } });
    clickButton(*page, fiveLines, CompactTranscriptionRowDelegate::copyButton);
    // Compares the whole contents, with the line breaks in the text kept.
    EXPECT_EQ(pasteboard.contents(), (Pasteboard::Contents { { QStringLiteral("text/plain"), fiveLines.toUtf8() } }));
    EXPECT_EQ(history.transcriptions().size(), 2);

    // The buttons have to go at once, while the height may take some time to return and is waited
    // for.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list->viewport(), &leave);
    EXPECT_TRUE(list->buttonsOf(row).isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return list->visualRect(row).height() == cut;
    }));
}

// The keyboard goes down the dictations past the days' headings, the page following it, stays on its
// dictation when a new one arrives above, and copies and deletes the one it is on.
TEST_F(HomeContentViewTest, TheKeyboardMovesAlongTheDictationsAndThePageFollowsIt)
{
    QList<TranscriptionHistoryItem> items;
    // Seven hours apart makes three or four a day, so 30 steps down cross several headings. The
    // first two, at 9:00 and, across the clock change, at 1:00, are both on today.
    for (int i = 0; i < 100; ++i)
        items << historyItemAt(newYorkTime(3, 8, 9).addSecs(-3600LL * 7 * i), QStringLiteral("dictation %1").arg(i));
    history.setTranscriptions(items);
    // Low enough that the list does not fit, so the page has to scroll to keep up with the
    // keyboard.
    const auto page = makePage(QSize(900, 600));
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));

    // Tab stops at the controls and the list, never at the page's own scroll area, which shows no focus.
    bool listIsAStop = false;
    // The focus chain is a ring that leads back to the page, which ends the loop.
    for (QWidget* widget = page->nextInFocusChain(); widget != page.get(); widget = widget->nextInFocusChain()) {
        // Passes over what Tab cannot reach: widgets without a Tab focus policy and hidden ones.
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(page.get()))
            continue;
        listIsAStop = listIsAStop || widget == page->list();
        if (widget != page->list())
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(widget), nullptr) << widget->metaObject()->className();
    }
    EXPECT_TRUE(listIsAStop);

    // Arriving by Tab picks the first dictation, which is row 1, as row 0 is the heading.
    page->list()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(currentText(*page), "dictation 0");
    // The current row rises, with its buttons, while the list holds the keyboard.
    EXPECT_EQ(page->list()->buttonsOf(page->list()->currentIndex()).size(), 2);
    for (int step = 0; step < 30; ++step)
        press(Qt::Key_Down);
    EXPECT_EQ(currentText(*page), "dictation 30");
    EXPECT_TRUE(inView(*page, page->list()->currentIndex()));
    press(Qt::Key_End);
    EXPECT_EQ(currentText(*page), "dictation 99");
    EXPECT_TRUE(inView(*page, page->list()->currentIndex()));
    press(Qt::Key_Home);
    EXPECT_EQ(currentText(*page), "dictation 0");
    // Moves to dictation 1 in row 2, so that the new one above pushes it to row 3; a list that
    // kept the row number would end up on dictation 0.
    press(Qt::Key_Down);

    dictate({ { newYorkTime(3, 8, 9, 30), "just now" } });
    QCoreApplication::processEvents();
    EXPECT_EQ(currentText(*page), "dictation 1");
    // Copying goes by the text the keyboard is on, which also shows that the insertion did not
    // leave an old row behind.
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(pasteboard.string(), "dictation 1");
    press(Qt::Key_Delete);
    EXPECT_FALSE(rowTexts(*page).contains("dictation 1"));
    // The row taking its place is the keyboard's.
    EXPECT_EQ(currentText(*page), "dictation 2");
    EXPECT_TRUE(page->list()->hasFocus());
}

// The page holds the whole history: its scroll bar at the end shows the oldest dictation, and a
// dictation at the top and a delete deep down leave the rest in place, each day under one heading.
TEST_F(HomeContentViewTest, ThePageHoldsFiveThousandDictationsToTheOldest)
{
    QList<TranscriptionHistoryItem> items;
    // Three hours apart, 5000 dictations reach back about 625 days, so there are hundreds of
    // headings among them.
    for (int i = 0; i < 5000; ++i)
        items << historyItemAt(newYorkTime(3, 8, 9).addSecs(-3600LL * 3 * i), QStringLiteral("dictation %1").arg(i));
    history.setTranscriptions(items);
    const auto page = makePage(QSize(900, 600));
    EXPECT_EQ(page->totalLabel()->text(), "5000 total");
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    // The last row can come into view here only if the scroll range covers the height of the whole
    // list.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView(*page, rowOf(*page, "dictation 4999")));
    keep(*page, "home_page_end_of_five_thousand");

    dictate({ { newYorkTime(3, 8, 9, 30), "newest" } });
    // "newest" has moved each item down by one, so index 2500 is now "dictation 2499", the one
    // left out of the expected list below.
    history.deleteTranscription(history.transcriptions()[2500]);
    QCoreApplication::processEvents();
    QStringList expected { "newest" };
    for (int i = 0; i < 5000; ++i)
        if (i != 2499)
            expected << QStringLiteral("dictation %1").arg(i);
    EXPECT_EQ(rowTexts(*page), expected);
    // Grouping the history afresh gives one group a day, so a doubled heading or one left without
    // dictations would change the count.
    EXPECT_EQ(headingTexts(*page).size(), HomeModel::groupByDay(history.transcriptions(), newYorkZone()).size());
    // Still to the end.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView(*page, rowOf(*page, "dictation 4999")));
}

// A dictation brings the insights up to date in place: the day the keyboard is on keeps the focus and
// shows its new figures, and the cards are painted once for it.
TEST_F(HomeContentViewTest, ADictationKeepsTheFocusInTheInsightsAndPaintsThemOnce)
{
    // Made for yesterday morning, but its two words count in today's statistics, as the check of
    // the picked day relies on.
    dictate({ { newYorkTime(3, 7, 9), "yesterday words" } });
    const auto page = makePage(QSize(1000, 800));
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
    auto* insights = page->findChild<DashboardInsightsSection*>();
    ASSERT_NE(insights, nullptr);
    ConsistencyHeatmapCard* heatmap = insights->heatmapCard();
    SpeakingRhythmCard* rhythm = insights->rhythmCard();
    QWidget* grid = heatmap->grid();
    // A widget scrolled out of view gets no paint events, and the counters below would stay at
    // zero.
    page->scrollArea()->ensureWidgetVisible(insights);
    // Arriving by keyboard picks today, whose statistics hold the first dictation's words (they are
    // counted when made, now).
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    ASSERT_TRUE(heatmap->hovered());
    EXPECT_EQ(heatmap->hovered()->date.date(), QDate(2026, 3, 8));
    EXPECT_EQ(heatmap->hovered()->wordCount, 2);
    // Lets the paints caused by the focus happen before counting starts.
    QCoreApplication::processEvents();

    PaintCounter gridPaints(grid);
    PaintCounter rhythmPaints(rhythm);
    dictate({ { newYorkTime(3, 8, 9, 30), "two words" } });
    ASSERT_TRUE(waitUntil([&] { return gridPaints.count > 0 && rhythmPaints.count > 0; }));
    // One more round, so that a second paint waiting in the queue would be counted as well.
    QCoreApplication::processEvents();

    // The same objects as before: a rebuilt card would lose the focus and the day picked in it.
    EXPECT_EQ(insights->heatmapCard(), heatmap);
    EXPECT_EQ(insights->rhythmCard(), rhythm);
    EXPECT_TRUE(grid->hasFocus());
    ASSERT_TRUE(heatmap->hovered());
    EXPECT_EQ(heatmap->hovered()->date.date(), QDate(2026, 3, 8));
    // The two words counted earlier and the two new ones. The sessions go by the dates in the
    // history, where today has just the new dictation, hence 1.
    EXPECT_EQ(heatmap->hovered()->wordCount, 4);
    EXPECT_EQ(heatmap->hovered()->sessionCount, 1);
    // Yesterday at 9:00 and today at 9:30 share the hour.
    EXPECT_EQ(rhythm->peaks(), QList<PeakHour>({ { 9, 2 } }));
    EXPECT_EQ(gridPaints.count, 1);
    EXPECT_EQ(rhythmPaints.count, 1);
    keep(*page, "home_page_insights_focus");
}

TEST_F(HomeContentViewTest, SecondaryLinesFollowAThemeChange)
{
    dictate({ { newYorkTime(3, 8, 9), "some words" } });
    const auto page = makePage();
    // Applied while the page is open, so colours worked out when it was built have to be renewed.
    const ScopedPalette dark(ScopedPalette::dark());
    QCoreApplication::processEvents();

    const QColor secondary = ViewStyle::withAlpha(QColor(235, 235, 235), 0.55);
    EXPECT_EQ(page->totalLabel()->palette().color(QPalette::WindowText), secondary);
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
    // The content is no wider than the viewport, so nothing has to be scrolled sideways.
    EXPECT_LE(page->scrollArea()->widget()->width(), viewport->width());
    const QAbstractButton* strip = page->statsStrip();
    // The strip's right edge, measured in the viewport's coordinates.
    EXPECT_LE(strip->mapTo(viewport, QPoint(strip->width(), 0)).x(), viewport->width());
    // The label keeps the whole name as its text even where the drawing cuts it, so assistive
    // technology can still read it.
    EXPECT_EQ(
        page->greetingLabel()->text(), "Welcome back, Maximiliana Konstantinopoulou-Whitfield-Abernathy-Llewellyn");
    keep(*page, "home_page_narrow");

    // With room for it the greeting keeps to one line.
    systemInfo.userName = QStringLiteral("Ann Lee");
    const auto wide = makePage(QSize(1100, 700));
    // Lower than two line spacings means that the text did not wrap.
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
    // The page lets go of the dialog only after it has closed and events have run, so the pointer
    // is waited for instead of checked at once.
    EXPECT_TRUE(waitUntil([&] { return page->statsDialog() == nullptr; }));
}

} // namespace
