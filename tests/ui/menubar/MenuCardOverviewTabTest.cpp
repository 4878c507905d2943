/*
 * Runs the real overview tab against fake services and a clock the tests move by hand. A test sets
 * history, totals, settings or recording state, then reads the labels, buttons, bar and strip, or
 * sends pointer and click events and checks what reached the pasteboard, the recorded actions or
 * the presentation state. Several tests change the services after the tab is shown, to prove that
 * an open card follows along. Some also keep a picture of the tab.
 */
#include "ui/menubar/MenuCardOverviewTab.h"

#include "platform/UserDefaults.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "services/settings/OnboardingStateStore.h"
#include "services/text/ClipboardHistoryManager.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecordsServices.h"
#include "support/fakes/FakeSystemPermissions.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/FakeWorkspace.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardQuickActions.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/MenuCardSummary.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/SaylorenActivityBarStrip.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"
#include "ui/menubar/SaylorenMenuProgressBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// The width the card leaves its tabs.
constexpr int kOverviewContentWidth = 284;

} // namespace

// The services and the presentation state come from the inherited fixture. The tab is a member of
// this class and so is destroyed before those bases, which means the objects it was built on
// outlive it.
class MenuCardOverviewTabTest : public testing::Test, public MenuServicesFixture
{
protected:
    MenuCardOverviewTabTest()
    {
        // The tab is given no locale, so the process-wide default is fixed before any tab is
        // built. The destructor sets it to the C locale so that the choice does not carry over
        // into later tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        presentation.onDismissMenu = [this] { ++dismissals; };
    }
    ~MenuCardOverviewTabTest() override { QLocale::setDefault(QLocale::c()); }

    // Builds and shows a new tab, replacing an earlier one. Whatever a test sets before this call
    // is what the tab finds at its opening, and later changes have to reach it as updates.
    MenuCardOverviewTab& showTab()
    {
        tab = std::make_unique<MenuCardOverviewTab>(menuServices, presentation);
        // The width is fixed before adjustSize(), so the height is worked out for text laid out at
        // 284.
        tab->setFixedWidth(kOverviewContentWidth);
        tab->show();
        tab->adjustSize();
        return *tab;
    }

    // Dictations `daysAgo` days before the clock's day, at noon.
    void setHistory(const QList<std::pair<int, QString>>& dictations)
    {
        // The items keep the order in which they are given and are not sorted here, so callers
        // list the newest first. Each lasts one second.
        QList<TranscriptionHistoryItem> items;
        for (const auto& [daysAgo, text] : dictations) {
            TranscriptionHistoryItem item;
            item.id = QUuid::createUuid();
            item.date = env.clock().now().addDays(-daysAgo);
            item.text = text;
            item.duration = 1.0;
            items << item;
        }
        history.setTranscriptions(items);
    }

    QImage keepGrab(const QString& name)
    {
        // The image is returned so that a test can compare two states of the tab. A blank image or
        // an empty result from keeping it fails the test without ending it.
        const QImage image = tab->grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image));
        return image;
    }

    void movePointer(QWidget* widget, const QPoint& position)
    {
        // No button is held, so this is a hover and not a drag. sendEvent() delivers it before
        // returning, so the result can be checked on the next line.
        QMouseEvent move(
            QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    // Values come from the rows, not from the labels, so they are complete even where a label is
    // cut short.
    QStringList summaryValues() const
    {
        QStringList values;
        for (const MenuCardSummaryModel::Row& row : tab->summary()->rows())
            values << row.value;
        return values;
    }

    int dismissals = 0;
    std::unique_ptr<MenuCardOverviewTab> tab;
};

TEST_F(MenuCardOverviewTabTest, FirstOpenWithNothingDictated)
{
    // Set before the tab opens, so the first caption must already use the push-to-talk wording.
    // The change to toggle further down must then reach the open tab.
    settings().setRecordingMode(RecordingMode::pushToTalk);
    MenuCardOverviewTab& overview = showTab();
    EXPECT_EQ(overview.todayWordsLabel()->text(), "Today · 0 words");
    EXPECT_EQ(overview.savedLabel()->text(), "Saved 0s");
    EXPECT_EQ(overview.todayCaptionLabel()->text(), "0 sessions · 40+ wpm target · Start your streak");
    EXPECT_EQ(overview.progressBar()->percent(), 0.0);
    EXPECT_EQ(overview.activityStrip()->captionLabel()->text(),
        "7d: 0 words · Hold " + shortcuts.shortcutDisplayString() + " anywhere to start");
    // The Controls tab's mode picker, while the card is open.
    settings().setRecordingMode(RecordingMode::toggle);
    EXPECT_EQ(overview.activityStrip()->captionLabel()->text(),
        "7d: 0 words · Press " + shortcuts.shortcutDisplayString() + " to start and again to stop");
    // By default a QLabel guesses the format and would render text that looks like markup. Plain
    // text shows every character as it is.
    for (QLabel* label : { overview.todayWordsLabel(), overview.savedLabel(), overview.todayCaptionLabel(),
             overview.activityStrip()->captionLabel() })
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    QAbstractButton* copyLast = overview.quickActions()->copyLastButton();
    EXPECT_FALSE(copyLast->isEnabled());
    EXPECT_EQ(overview.quickActions()->copyLastLabel().opacity, 0.45);
    // A disabled button ignores click(), so neither the pasteboard nor the copied mark may change.
    copyLast->click();
    EXPECT_TRUE(pasteboard.calls.isEmpty());
    EXPECT_EQ(presentation.copiedID(), std::nullopt);
    // The tab takes exactly the height it asks for, with nothing cut off or left over.
    EXPECT_EQ(overview.height(), overview.sizeHint().height());
    keepGrab("menu-card-overview-empty");
}

TEST_F(MenuCardOverviewTabTest, WeekFiguresAndHoveringADay)
{
    // Today has 3 + 2 words in two sessions, yesterday 1, and the day three days back 60, which
    // makes 66 for the week and the peak at index 6 - 3 = 3.
    setHistory({ { 0, "one two three" }, { 0, "four five" }, { 1, "yesterday" }, { 3, QString("w ").repeated(60) } });
    // The 142 in the caption comes from these published totals. The items themselves last one
    // second each.
    stats.publishTotals(600.0, 142.4);
    MenuCardOverviewTab& overview = showTab();
    EXPECT_EQ(overview.todayWordsLabel()->text(), "Today · 5 words");
    EXPECT_EQ(overview.todayCaptionLabel()->text(), "2 sessions · 142 wpm · Start your streak");
    // 5 of the 1,000 words that fill the bar are 0.5 %.
    EXPECT_DOUBLE_EQ(overview.progressBar()->percent(), 0.5);
    SaylorenActivityBarStrip& strip = *overview.activityStrip();
    // Stops the test here if the strip is short, since the lines below index into the buckets.
    ASSERT_EQ(strip.buckets().size(), 7);
    EXPECT_EQ(strip.buckets()[3].words, 60);
    EXPECT_EQ(strip.captionLabel()->text(), "7d: 66 words · Peak " + strip.buckets()[3].fullLabel + " (60)");
    const QImage unhovered = keepGrab("menu-card-overview-week");

    // Column 6 is the last one, today, whose id is "0". Ids count back in days, so column 5 has id
    // "1".
    movePointer(&strip, strip.columnRect(6).center());
    EXPECT_EQ(presentation.hoveredDayID(), "0");
    EXPECT_EQ(strip.captionLabel()->text(), "Today: 5 words");
    // Straight on to the day before: the new day stays hovered.
    movePointer(&strip, strip.columnRect(5).center());
    EXPECT_EQ(presentation.hoveredDayID(), "1");
    EXPECT_EQ(strip.captionLabel()->text(), strip.buckets()[5].fullLabel + ": 1 words");
    // The hover has to be visible in the picture as well as in the state.
    EXPECT_NE(keepGrab("menu-card-overview-hovered"), unhovered);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&strip, &leave);
    EXPECT_EQ(presentation.hoveredDayID(), std::nullopt);
    EXPECT_EQ(strip.captionLabel()->text(), "7d: 66 words · Peak " + strip.buckets()[3].fullLabel + " (60)");

    // A hovered day kept from an earlier opening shows at once.
    presentation.setHoveredDayID(QString("3"));
    EXPECT_EQ(strip.captionLabel()->text(), strip.buckets()[3].fullLabel + ": 60 words");
}

TEST_F(MenuCardOverviewTabTest, RecordingTurnsTheButtonAndTheBarRed)
{
    MenuCardOverviewTab& overview = showTab();
    // Taken from the tab's own palette, so the expectation holds whatever colours the desktop
    // uses.
    const QColor accent = ViewStyle::accent(overview.palette());
    EXPECT_EQ(overview.progressBar()->tint(), accent);

    appState.setRecordingState(RecordingState::recording());
    // 75.4 s is one minute and 15 s. The fraction is dropped from the title.
    audio.publishRecordingDuration(75.4);
    EXPECT_EQ(overview.quickActions()->dictateLabel().title, "Stop (1:15)");
    EXPECT_EQ(overview.quickActions()->dictateLabel().symbol, "stop.fill");
    EXPECT_EQ(overview.progressBar()->tint(), ViewStyle::recordingRed());
    keepGrab("menu-card-overview-recording");

    overview.quickActions()->dictateButton()->click();
    EXPECT_EQ(actions.calls, QStringList { "toggleDictation" });
    EXPECT_EQ(dismissals, 1) << "the menu closes, so the window in front gets the take's text";

    // Only recording itself is red. While the take is being processed, the title and the tint are
    // already back to normal.
    appState.setRecordingState(RecordingState::processing());
    EXPECT_EQ(overview.quickActions()->dictateLabel().title, "Dictate");
    EXPECT_EQ(overview.progressBar()->tint(), accent);
}

TEST_F(MenuCardOverviewTabTest, CopyLastPutsTheNewestDictationOnTheClipboard)
{
    setHistory({ { 0, "newest" }, { 0, "older" } });
    MenuCardOverviewTab& overview = showTab();
    QAbstractButton* copyLast = overview.quickActions()->copyLastButton();
    ASSERT_TRUE(copyLast->isEnabled());
    copyLast->click();
    EXPECT_EQ(pasteboard.string(), "newest");
    ASSERT_FALSE(clipboardHistory.entries().isEmpty());
    EXPECT_EQ(clipboardHistory.entries().first().text, "newest");
    // The history has taken over the pasteboard's change count along with the entry, so the copy
    // does not look like a new change from outside.
    EXPECT_EQ(clipboardHistory.lastChangeCount(), pasteboard.changeCount());
    EXPECT_EQ(overview.quickActions()->copyLastLabel().title, "Copied");
    EXPECT_TRUE(overview.quickActions()->copyLastLabel().copied);
    keepGrab("menu-card-overview-copied");

    // The clock is moved by hand, so the mark runs out at once and the test does not wait in real
    // time.
    env.clock().advance(SaylorenMenuPresentationState::kCopiedMarkMs);
    EXPECT_EQ(overview.quickActions()->copyLastLabel().title, "Copy Last");
}

TEST_F(MenuCardOverviewTabTest, FollowsOutsideChangesAndANewDay)
{
    // Opened before there is any history, so the words and the enabled button below can only come
    // from an update of the open tab.
    MenuCardOverviewTab& overview = showTab();
    setHistory({ { 0, "fresh words here" } });
    EXPECT_EQ(overview.todayWordsLabel()->text(), "Today · 3 words");
    EXPECT_TRUE(overview.quickActions()->copyLastButton()->isEnabled());

    AppSettings::shared().setAiEnhancementEnabled(true);
    // The name is 26 characters repeated six times, 156 in all, far more than fits. The device has
    // to be in the list before its id is selected.
    audio.inputDevices = { { "7", QString("Very Long Microphone Name ").repeated(6), "USB", "usb", false } };
    audio.setInputDevice("7");
    EXPECT_EQ(summaryValues().value(1), "Enabled · Zero-config Cloud");
    EXPECT_EQ(summaryValues().value(2), audio.inputDevices.first().name);
    // One line, cut at its end.
    QLabel* mic = overview.summary()->valueLabel(2);
    EXPECT_TRUE(mic->text().endsWith(QChar(0x2026))) << mic->text().toStdString();
    EXPECT_LE(mic->geometry().right(), overview.summary()->width());
    EXPECT_EQ(overview.width(), kOverviewContentWidth);

    // Past midnight the next opening starts a new day.
    env.clock().advance(24 * 3600 * 1000);
    tab->hide();
    tab->show();
    EXPECT_EQ(overview.todayWordsLabel()->text(), "Today · 0 words");
    EXPECT_EQ(overview.activityStrip()->buckets()[5].words, 3);
}

TEST_F(MenuCardOverviewTabTest, FollowsTheDesktopPalette)
{
    setHistory({ { 0, "dark mode words" }, { 2, "earlier" } });
    MenuCardOverviewTab& overview = showTab();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Highlight, QColor(10, 132, 255));
    // Set on the tab that is already showing, so the bar and the labels must pick up the new
    // colours without being rebuilt.
    overview.setPalette(dark);

    EXPECT_EQ(overview.progressBar()->tint(), QColor(10, 132, 255));
    const QColor caption = overview.activityStrip()->captionLabel()->palette().color(QPalette::WindowText);
    // rgb() leaves out the alpha, so this compares only the base colour. The caption is the
    // window's text colour made partly transparent, which lets it work on light and dark alike.
    EXPECT_EQ(caption.rgb(), QColor(235, 235, 235).rgb());
    EXPECT_LT(caption.alphaF(), 1.0f);
    EXPECT_EQ(overview.savedLabel()->palette().color(QPalette::WindowText), caption);
    keepGrab("menu-card-overview-dark");
}
