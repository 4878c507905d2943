/*
 * Exercises the real overlay windows: their flags and frames, fades, growth with the transcript,
 * scrolling, bar animation and repainting. State changes, notices and fake audio signals go in,
 * and the overlays pass them on to the panel and the indicator, which are created on the first
 * show or hide. Two kinds of time are at work: the model's clear delay runs on the test clock,
 * while Qt animations need the event loop, so tests wait for their end or pause them and set their
 * time. The displays and the pointer are fakes, which makes frames predictable.
 */
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppState.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioServices.h"
#include "support/fakes/FakeScreenProvider.h"
#include "ui/overlays/CaptureWaveformView.h"
#include "ui/overlays/IndicatorGeometry.h"
#include "ui/overlays/MiniPanelGeometry.h"
#include "ui/overlays/MiniRecorderWindow.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingIndicatorWindow.h"
#include "ui/overlays/RecordingOverlays.h"
#include "ui/overlays/TranscriptText.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

// Counts the paint events a widget receives and the area they cover, in its own coordinates.
class PaintCounter : public QObject
{
public:
    // Counting starts with construction, so anything still waiting to be drawn has to be painted
    // before a counter is made.
    explicit PaintCounter(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    int count = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Paint events are recorded and then passed on, so the widget still draws itself as usual.
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QWidget* m_widget;
};

// Numbered words joined by single spaces, so a shorter run is always the beginning of a longer
// one: words(2) is "word0 word1". The scrolling test relies on this when it cuts a text into live
// and pending parts.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word%1").arg(i);
    return list.join(u' ');
}

} // namespace

class OverlayWindowsTest : public testing::Test
{
protected:
    OverlayWindowsTest()
    {
        screens.displays = { FakeScreenProvider::screen("left", { 0, 0, 1512, 982 }, { 0, 0, 1512, 902 }),
            FakeScreenProvider::screen("right", { 1512, 0, 1920, 1080 }, { 1512, 0, 1920, 1040 }) };
        // On the right display, so a take that nobody moves is expected at displays[1].
        screens.pointer = { 2000, 500 };
    }

    // These accessors dereference the pointer, so they may be used only once a show or hide has
    // created the windows.
    MiniRecorderWindow& panel() { return *overlays.miniRecorder(); }
    RecordingIndicatorWindow& indicator() { return *overlays.indicator(); }

    // Shows the panel and waits for its fade-in to end.
    void showPanel()
    {
        // Also creates the windows on the first call, which is why panel() can be used in the
        // wait. A panel already at full opacity passes at once.
        overlays.showMiniRecorder();
        ASSERT_TRUE(waitUntil([this] { return panel().windowOpacity() == 1.0; }));
    }

    TestEnvironment env;
    AppState appState { UserDefaults::standard(), env.clock() };
    NotificationCenter notices;
    FakeAudioManager audio;
    FakeScreenProvider screens;
    RecorderScreenLock lock { screens };
    // Counts the toggle callback, which here changes no state; tests that click a button therefore
    // set the next recording state themselves.
    int toggles = 0;
    // As on a desktop whose compositing manager shows fades.
    RecordingOverlays overlays { { appState, notices, env.clock(), lock, [this] { return &audio; },
        [this] { ++toggles; }, [] { return true; } } };
};

TEST_F(OverlayWindowsTest, BothWindowsAreFloatingToolWindowsThatNeverTakeTheFocus)
{
    overlays.hideRecordingOverlays();
    ASSERT_NE(overlays.miniRecorder(), nullptr) << "the first hide makes both windows";
    ASSERT_NE(overlays.indicator(), nullptr);
    for (QWidget* window : { static_cast<QWidget*>(&panel()), static_cast<QWidget*>(&indicator()) }) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const Qt::WindowFlags flags = window->windowFlags();
        // Compared under the type mask and for equality, because the window type is a combination
        // of bits that shares the flags value with the hints checked below.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        for (Qt::WindowType flag : { Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus })
            EXPECT_TRUE(flags.testFlag(flag)) << flag;
        EXPECT_FALSE(flags.testFlag(Qt::X11BypassWindowManagerHint)) << "only on X11";
        EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_FALSE(window->isVisible());
    }
    // Made where a take would show them, without choosing the take's display.
    EXPECT_EQ(panel().geometry(), MiniPanelGeometry::shownFrame(screens.displays[1]));
    EXPECT_EQ(indicator().geometry(), IndicatorGeometry::shownFrame(screens.displays[1]));
    // Creating the windows only looks up where the pointer is. Taking the lock here would tie a
    // later take to a display picked before it began.
    EXPECT_FALSE(lock.lockedScreen());
}

TEST_F(OverlayWindowsTest, PanelStaysOnItsDisplayGrowsUpwardAndTheNextTakeFollowsThePointer)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    const QRect shown = MiniPanelGeometry::shownFrame(screens.displays[1]);
    EXPECT_EQ(panel().geometry(), shown);
    // For the right display the frame starts at y = 1040 - 16 - 52 = 972, so the anchor is 1024.
    // All later heights are measured upward from there.
    EXPECT_EQ(panel().anchorY(), shown.y() + shown.height());

    // The transcript grows the panel upward at the x the user dragged it to.
    panel().move(shown.x() - 100, shown.y() - 30);
    notices.post("LiveTranscriptionUpdate", { { "text", words(20) } });
    // Read back from the model instead of written as a number, since the height of 20 words
    // depends on the font. The cast cuts off the fraction, and the same whole height is expected
    // of the window.
    const int wanted
        = static_cast<int>(MiniRecorderContentModel::requestedHeight(overlays.contentModel()->textContentHeight()));
    ASSERT_GT(wanted, MiniRecorderWindow::kBaseHeight);
    // The sideways drag is kept but the 30 upward are not: the bottom returns to the anchor.
    const QRect grown(shown.x() - 100, panel().anchorY() - wanted, MiniRecorderWindow::kPanelWidth, wanted);
    ASSERT_TRUE(waitUntil([&] { return panel().geometry() == grown; })) << panel().geometry() << " wanted " << grown;

    // 10 is raised to the base height of 52 and 500 is cut to 320, while 120 lies between the
    // limits and is used as asked.
    const std::pair<double, int> heights[] = { { 10, 52 }, { 500, 320 }, { 120, 120 } };
    for (const auto& [asked, height] : heights) {
        panel().updateHeight(asked);
        // A named copy, because before C++20 a lambda cannot capture a structured binding.
        const int expected = height;
        ASSERT_TRUE(waitUntil([&] { return panel().height() == expected; })) << asked;
        EXPECT_EQ(panel().y() + panel().height(), panel().anchorY());
        EXPECT_EQ(panel().x(), shown.x() - 100);
    }

    // Shown again within the take: centred on the locked display with its bottom edge back at the
    // anchor, as tall as the transcript it still shows.
    const auto holdingTheText = [wanted](const QRect& base) { return base.adjusted(0, base.height() - wanted, 0, 0); };
    // The pointer moves to the left display while the lock still holds the right one, so the panel
    // must not follow it yet. Only the top edge of the expected frame is moved, by the difference
    // between base and wanted height.
    screens.pointer = { 10, 10 };
    showPanel();
    ASSERT_TRUE(waitUntil([&] { return panel().geometry() == holdingTheText(shown); })) << panel().geometry();

    overlays.hideRecordingOverlays();
    // The panel has to be gone before it is shown again, so that this counts as a new take. With
    // the lock released, the pointer at 10, 10 then picks displays[0].
    ASSERT_TRUE(waitUntil([this] { return !panel().isVisible(); }));
    showPanel();
    const QRect next = MiniPanelGeometry::shownFrame(screens.displays[0]);
    ASSERT_TRUE(waitUntil([&] { return panel().geometry() == holdingTheText(next); })) << panel().geometry();
}

TEST_F(OverlayWindowsTest, ATakeStartedDuringTheFadeOutKeepsItsPanel)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    overlays.hideRecordingOverlays();
    // Proves that the next show really arrives in the middle of the fade-out and not after it,
    // which would test nothing new.
    ASSERT_TRUE(panel().isFadingOut());
    overlays.showMiniRecorder();
    auto* fade = panel().findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    // The fade-in outlasts the fade-out it replaced, so waiting for it passes the moment the old
    // fade-out would have ended.
    ASSERT_TRUE(
        waitUntil([&] { return panel().windowOpacity() == 1.0 && fade->state() == QAbstractAnimation::Stopped; }));
    EXPECT_TRUE(panel().isVisible());

    overlays.hideRecordingOverlays();
    EXPECT_TRUE(panel().isVisible()) << "visible while it fades";
    ASSERT_TRUE(waitUntil([this] { return !panel().isVisible(); }));
}

TEST_F(OverlayWindowsTest, ATakeStartedBeforeTheLastTextClearsGetsAPanelTallEnoughForIt)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    notices.post("LiveTranscriptionUpdate", { { "text", "hello there" } });
    // The height of a panel with this one short text, taken from the model so that no font size is
    // assumed.
    const int tall
        = static_cast<int>(MiniRecorderContentModel::requestedHeight(overlays.contentModel()->textContentHeight()));
    ASSERT_TRUE(waitUntil([&] { return panel().height() == tall; }));
    overlays.hideRecordingOverlays();
    appState.setRecordingState(RecordingState::processing());
    appState.setRecordingState(RecordingState::idle());
    // The test clock is not advanced, so the three second clear never falls due and "hello there"
    // is still in the panel when it is shown again.
    ASSERT_TRUE(waitUntil([this] { return !panel().isVisible(); }));

    // The last take's text is still shown: the controls row below it must not be squeezed out of a
    // panel of base height, also when the new take's first words measure the same.
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    notices.post("LiveTranscriptionUpdate", { { "text", "hello world" } });
    // The new words may measure the same as the old ones, in which case the model asks for no
    // height. The panel must therefore get its height from being shown and not from a request.
    ASSERT_TRUE(waitUntil([&] { return panel().height() == tall; })) << panel().height();
    EXPECT_EQ(panel().y() + panel().height(), panel().anchorY());
}

TEST_F(OverlayWindowsTest, ADisconnectedDisplayGivesWayToTheOneUnderThePointer)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    overlays.showRecordingIndicator();
    screens.pointer = { 100, 100 };
    // Takes away the display the lock is holding. The take goes on without a hide, so the lock has
    // to notice by itself that its display is gone and choose again by the pointer, which is now
    // on the left.
    screens.removeScreen("right");
    showPanel();
    EXPECT_EQ(panel().geometry(), MiniPanelGeometry::shownFrame(screens.displays[0]));
    overlays.showRecordingIndicator();
    EXPECT_EQ(indicator().geometry(), IndicatorGeometry::shownFrame(screens.displays[0]));
}

TEST_F(OverlayWindowsTest, IndicatorFollowsTheStateAndItsButtonTogglesTheTake)
{
    appState.setRecordingState(RecordingState::recording());
    // Published before the indicator is shown, so the window has to take up the current duration
    // when it appears. The label cuts 75.9 down to 1:15.
    audio.publishRecordingDuration(75.9);
    overlays.showRecordingIndicator();
    EXPECT_TRUE(indicator().isVisible());
    EXPECT_EQ(indicator().windowOpacity(), 1.0);
    EXPECT_EQ(indicator().geometry(), IndicatorGeometry::shownFrame(screens.displays[1]));
    EXPECT_EQ(indicator().statusLabel()->text(), "1:15");
    EXPECT_EQ(indicator().statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(indicator().showsRedDot());
    EXPECT_TRUE(indicator().waveform()->isVisible());
    const QImage recording = indicator().grab().toImage();
    EXPECT_FALSE(ViewImages::keep(recording, "indicator-recording").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(recording));

    indicator().stopButton()->click();
    EXPECT_EQ(toggles, 1);

    appState.setRecordingState(RecordingState::processing());
    EXPECT_EQ(indicator().statusLabel()->text(), "Processing...");
    EXPECT_FALSE(indicator().showsRedDot());
    EXPECT_FALSE(indicator().waveform()->isVisible());
    // The button stays through processing and goes only when the state is back to idle.
    EXPECT_TRUE(indicator().stopButton()->isVisible());
    appState.setRecordingState(RecordingState::idle());
    EXPECT_EQ(indicator().statusLabel()->text(), "Ready");
    EXPECT_FALSE(indicator().stopButton()->isVisible());

    overlays.hideRecordingOverlays();
    EXPECT_FALSE(indicator().isVisible()) << "no fade for the indicator";
}

TEST_F(OverlayWindowsTest, PanelStatesAreDrawnAndDictatedMarkupStaysText)
{
    appState.setRecordingState(RecordingState::idle());
    showPanel();
    MiniRecorderContentView& content = *panel().content();
    EXPECT_FALSE(content.transcriptArea()->isVisible()) << "no transcript, no area";
    // Kept as the picture without text, for comparison with the one taken after the transcript
    // arrives.
    const QImage empty = panel().grab().toImage();
    EXPECT_FALSE(ViewImages::keep(empty, "mini-recorder-empty").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(empty));

    appState.setRecordingState(RecordingState::recording());
    audio.publishRecordingDuration(75.34);
    for (float level : { 0.01f, 0.03f, 0.05f, 0.02f, 0.04f })
        audio.publishAudioLevel(level);
    audio.publishSpeechDetected(true);
    notices.post("LiveTranscriptionUpdate", { { "text", "Dictated <b>bold</b> & more" }, { "pending", "still" } });
    // Laid out character for character: no markup is read from dictated text.
    EXPECT_EQ(content.transcriptText()->liveText(), "Dictated <b>bold</b> & more");
    EXPECT_EQ(content.transcriptText()->pendingText(), "still");
    // The panel shows tenths where the indicator shows whole seconds, so 75.34 reads 1:15.3.
    EXPECT_EQ(content.elapsedLabel()->text(), "1:15.3");
    ASSERT_TRUE(waitUntil([&] { return panel().height() > MiniRecorderWindow::kBaseHeight; }));
    // Growth is animated, so the picture waits until the window has reached the height that
    // belongs to the transcript area; grabbing earlier would catch it halfway.
    ASSERT_TRUE(waitUntil([&] {
        return panel().height() == int(MiniRecorderContentModel::requestedHeight(content.transcriptArea()->height()));
    }));
    const QImage withText = panel().grab().toImage();
    EXPECT_FALSE(ViewImages::keep(withText, "mini-recorder-with-text").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(withText));
    EXPECT_NE(withText, empty);

    appState.setRecordingState(RecordingState::processing());
    EXPECT_FALSE(content.elapsedLabel()->isVisible());
    EXPECT_EQ(content.recordButton()->face().face, MiniRecorderContentModel::RecordButton::Face::spinner);
    const QImage processing = panel().grab().toImage();
    EXPECT_FALSE(ViewImages::keep(processing, "mini-recorder-processing").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(processing));

    // The spinner still answers clicks: processing does not disable the button.
    content.recordButton()->click();
    EXPECT_EQ(toggles, 1);
}

TEST(TranscriptTextTest, DictatedLineBreaksStartNewLines)
{
    TranscriptText text;
    text.setTexts(QStringLiteral("one"), {});
    // The height of one line in whatever font is in use. The cases below are counted in multiples
    // of it and so hold on any machine.
    const int line = text.heightForWidth(300);
    struct Case
    {
        QString live;
        QString pending;
        int lines;
    };
    // An empty line between two breaks is kept, and a carriage return with its line feed counts as
    // one break. In the last row the pending text has a single break yet makes two lines of its
    // own below "one", so it does not continue the live line.
    const Case cases[] = {
        { "one\ntwo", "", 2 },
        { "one\n\ntwo", "", 3 },
        { "one\r\ntwo", "", 2 },
        { "one", "two\nthree", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.live + u'|' + c.pending).toStdString());
        text.setTexts(c.live, c.pending);
        EXPECT_EQ(text.heightForWidth(300), c.lines * line);
        EXPECT_EQ(text.liveText(), c.live);
        EXPECT_EQ(text.pendingText(), c.pending);
    }
}

TEST_F(OverlayWindowsTest, LongTranscriptGlidesToItsNewestWords)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    MiniRecorderContentView& content = *panel().content();
    QScrollBar* bar = content.transcriptArea()->verticalScrollBar();
    QPropertyAnimation* glide = content.followAnimation();
    // Both conditions are needed: the bar may sit at its maximum before a glide has been started
    // for newer text, and a stopped glide alone does not say where it ended.
    const auto atBottom
        = [&] { return glide->state() == QAbstractAnimation::Stopped && bar->value() == bar->maximum(); };
    notices.post("LiveTranscriptionUpdate", { { "text", words(400) } });
    EXPECT_EQ(content.transcriptArea()->height(), 200);
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && atBottom(); }));
    // 400 words are far more than the area can show, so it stops at 200, and 60 more for the rest
    // make the panel 260 high.
    ASSERT_TRUE(waitUntil([&] { return panel().height() == 260; }));

    // Holds the glides the next update sets off where they start, right after the view answered the
    // text's growth, so the change after it surely arrives while the area is on its way.
    bool holding = true;
    bool held = false;
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, [&] {
        if (holding && glide->state() == QAbstractAnimation::Running) {
            glide->pause();
            held = true;
        }
    });
    const QString text = words(500);
    const qsizetype liveLength = words(400).size();
    // The live text stays at the first 400 words, and pending gets the next 50 with the space
    // before them. Together they read like words(450), so the content grows and the scroll range
    // with it.
    notices.post("LiveTranscriptionUpdate", { { "pending", text.mid(liveLength, words(450).size() - liveLength) } });
    ASSERT_TRUE(waitUntil([&] { return held; }));
    EXPECT_EQ(glide->endValue().toInt(), bar->maximum());
    EXPECT_NE(bar->value(), bar->maximum()) << "the area glides rather than jumps";

    // The test does not resume the glide it paused. The next growth has to make the view send it
    // on towards the new maximum, and without the flag cleared it would be held again.
    holding = false;
    notices.post("LiveTranscriptionUpdate", { { "pending", text.mid(liveLength) } });
    ASSERT_TRUE(waitUntil(atBottom)) << "the glide ends at the newest bottom";
}

TEST_F(OverlayWindowsTest, LevelBarsSlideFromTheirOldHeights)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    CaptureWaveformView& bars = *panel().content()->waveform();
    QVariantAnimation* slide = bars.levelAnimation();
    const int newest = bars.model().style().barCount - 1;
    audio.publishAudioLevel(0.0505f);
    // 0.0505 is a full level, so the model has its final height of 20 at once; only the drawn bars
    // take time to get there.
    ASSERT_EQ(bars.model().barHeight(newest), 20);
    // Halfway through the slide, linearly halfway from 2 to 20.
    slide->pause();
    // Paused and set by hand, so the check does not depend on how fast the machine runs: 2 + (20 -
    // 2) / 2 = 11.
    slide->setCurrentTime(CaptureWaveformView::kLevelChangeMs / 2);
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest), 11);
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest - 1), 2);

    // The next level starts from the drawn heights: no bar jumps, and each reaches its new height.
    audio.publishAudioLevel(0.0f);
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest), 11);
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest - 1), 2);
    ASSERT_TRUE(waitUntil([&] { return slide->state() == QAbstractAnimation::Stopped; }));
    // The second level pushed the first one place to the left, so the bar drawn at 11 ends at 2
    // and its neighbour rises from 2 to 20.
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest), 2);
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest - 1), 20);

    // Leaving the take flattens the bars at once.
    audio.publishAudioLevel(0.04f);
    appState.setRecordingState(RecordingState::processing());
    // A slide left running would go on drawing levels after the take, so it has to be stopped as
    // well as its target changed.
    EXPECT_EQ(slide->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(bars.shownBarHeight(newest), 2);
}

TEST_F(OverlayWindowsTest, TranscriptClearedAfterTheTakeFadesOutUnlessANewTakeStarts)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    MiniRecorderContentView& content = *panel().content();
    QVariantAnimation* fade = content.clearFade();
    // Plays the end of a take. The text is posted before idle, and the clock is then moved by the
    // whole delay, so on return the model is already empty and what remains visible belongs to the
    // view's fade. It needs a state other than idle to start from.
    const auto clearAfterIdle = [&] {
        notices.post("LiveTranscriptionUpdate", { { "text", "last take" } });
        appState.setRecordingState(RecordingState::idle());
        env.clock().advance(MiniRecorderContentModel::kClearAfterIdleMs);
        ASSERT_FALSE(overlays.contentModel()->hasTranscript());
    };

    // The old text stays in place while it fades, then the area goes.
    clearAfterIdle();
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    // Held at half its length, the opacity has to lie strictly between 0 and 1; no exact value is
    // asked for, so the easing curve may change.
    fade->pause();
    fade->setCurrentTime(MiniRecorderContentView::kClearFadeMs / 2);
    EXPECT_GT(content.transcriptOpacity(), 0.0);
    EXPECT_LT(content.transcriptOpacity(), 1.0);
    EXPECT_TRUE(content.transcriptArea()->isVisible());
    EXPECT_EQ(content.transcriptText()->liveText(), "last take");
    fade->resume();
    ASSERT_TRUE(waitUntil([&] { return fade->state() == QAbstractAnimation::Stopped; }));
    EXPECT_FALSE(content.transcriptArea()->isVisible());
    EXPECT_TRUE(content.transcriptText()->liveText().isEmpty());
    // Opacity returns to full once the area is hidden, since the next transcript would otherwise
    // start out invisible.
    EXPECT_EQ(content.transcriptOpacity(), 1.0);

    // A take starting mid-fade ends the fade: its own words show fully and stay.
    appState.setRecordingState(RecordingState::recording());
    clearAfterIdle();
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    // A paused fade cannot run out by itself, so finding it stopped two lines on shows that the
    // new take ended it.
    fade->pause();
    appState.setRecordingState(RecordingState::recording());
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(content.transcriptOpacity(), 1.0);
    EXPECT_FALSE(content.transcriptArea()->isVisible()) << "the cleared text does not come back";
    notices.post("LiveTranscriptionUpdate", { { "text", "next take" } });
    EXPECT_TRUE(content.transcriptArea()->isVisible());
    EXPECT_EQ(content.transcriptText()->liveText(), "next take");
    EXPECT_EQ(content.transcriptOpacity(), 1.0);

    // A hidden panel has nothing to fade: its text is emptied at once.
    overlays.hideRecordingOverlays();
    ASSERT_TRUE(waitUntil([this] { return !panel().isVisible(); }));
    clearAfterIdle();
    // The state was recording before this call, so the clear did run; the fade was skipped only
    // because the panel is not visible.
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(content.transcriptText()->liveText().isEmpty());
}

TEST_F(OverlayWindowsTest, LevelChangesRepaintOnlyTheBars)
{
    appState.setRecordingState(RecordingState::recording());
    showPanel();
    notices.post("LiveTranscriptionUpdate", { { "text", "some words" } });
    MiniRecorderContentView& content = *panel().content();
    // Waits for the animated growth to finish, because a resize in the middle of counting would
    // repaint the text and the label too.
    ASSERT_TRUE(waitUntil([&] {
        return panel().height() == int(MiniRecorderContentModel::requestedHeight(content.transcriptArea()->height()));
    }));
    // Whatever the growth left to draw is drawn now, before counting.
    panel().repaint();
    PaintCounter bars(content.waveform());
    PaintCounter text(content.transcriptText());
    PaintCounter elapsed(content.elapsedLabel());
    PaintCounter card(&content);
    audio.publishAudioLevel(0.04f);
    // Once the bars have been painted, the level has been handled, so the zero counts that follow
    // are not just a matter of looking too early.
    ASSERT_TRUE(waitUntil([&] { return bars.count > 0; }));
    EXPECT_EQ(text.count, 0);
    EXPECT_EQ(elapsed.count, 0);
    const QRect barsInCard(content.waveform()->mapTo(&content, QPoint(0, 0)), content.waveform()->size());
    EXPECT_TRUE(QRegion(barsInCard).contains(card.painted.boundingRect()) || card.painted.isEmpty())
        << "the card repainted outside the bars";
}

TEST_F(OverlayWindowsTest, WindowsGoWithTheCaptureTheyFollow)
{
    // A capture of its own, so the test can end it while the fixture's one lives on. The callback
    // reads the pointer afresh each time and returns null after the reset.
    auto capture = std::make_unique<FakeAudioManager>();
    RecordingOverlays closing(
        { appState, notices, env.clock(), lock, [&capture] { return capture.get(); }, {}, [] { return true; } });
    closing.showRecordingIndicator();
    ASSERT_NE(closing.indicator(), nullptr);
    // The program closing: the capture ends before the overlays, and the session may still hide them.
    capture.reset();
    // Destroying the capture takes both windows with it. The overlays must forget them too, or the
    // pointers returned here would dangle.
    EXPECT_EQ(closing.indicator(), nullptr);
    EXPECT_EQ(closing.miniRecorder(), nullptr);
    // Neither call may bring a window back, since there is no capture to follow any more.
    closing.hideRecordingOverlays();
    closing.showMiniRecorder();
    EXPECT_EQ(closing.miniRecorder(), nullptr);
    // The application state outlives the windows; a change to it must no longer reach them.
    appState.setRecordingState(RecordingState::recording());
}
