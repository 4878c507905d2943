/*
 * Drives two whole takes through the coordinator with the real status bar controller and overlays
 * attached, and looks at the windows that result. The coordinator calls its presenter, which shows
 * or hides an overlay according to the recorder style, while the display lock fixes the screen for
 * the length of a take. Presentation is queued, so each step has to run the queued work before the
 * windows are checked. The second take starts only after the first has been completed through the
 * fake engine.
 */
#include "app/dictation/DictationFixture.h"
#include "support/QtWarnings.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeScreenProvider.h"
#include "ui/menubar/MenuServicesFixture.h"
#include "ui/menubar/StatusBarController.h"
#include "ui/overlays/IndicatorGeometry.h"
#include "ui/overlays/MiniRecorderWindow.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingIndicatorWindow.h"
#include "ui/overlays/RecordingOverlays.h"
#include "ui/overlays/TranscriptText.h"

#include <QLabel>

namespace {

// Notes whether the display lock was already released when a window went off the screen.
class HideProbe : public QObject
{
public:
    // An event filter sees the event before the window handles it. The lock is kept by reference
    // and has to outlive the probe.
    HideProbe(QWidget* window, const RecorderScreenLock& lock)
        : m_lock(lock)
    {
        window->installEventFilter(this);
    }
    QList<bool> lockedAtHide;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            lockedAtHide << m_lock.lockedScreen().has_value();
        // False lets the event go on to the window, so watching does not change the hide.
        return false;
    }

private:
    const RecorderScreenLock& m_lock;
};

} // namespace

class OverlayRoadTest : public DictationFixture
{
protected:
    OverlayRoadTest()
    {
        screens.displays = { FakeScreenProvider::screen("left", { 0, 0, 1440, 900 }),
            FakeScreenProvider::screen("right", { 1440, 0, 1920, 1080 }) };
        screens.pointer = { 2000, 300 };
        coordinator->setPresenter(&statusBar);
        chooseLoadedWhisper();
    }

    // The order matters: the lock is built from the screens, the overlays from the lock, and the
    // status bar takes a pointer to the overlays. The expected warning has to be in place before
    // the status bar is made.
    FakeScreenProvider screens;
    RecorderScreenLock lock { screens };
    RecordingOverlays overlays { { appState, NotificationCenter::shared(), clock(), lock, [this] { return &audio; },
        [this] { coordinator->toggleDictation(); }, [] { return true; } } };
    // The offscreen platform has no status area.
    ExpectQtWarning noTray { QStringLiteral("No system tray is available") };
    ClipboardHistoryManager clipboardHistory { notificationPasteboard, workspace, clock() };
    RecordingMenuActions menuActions;
    StatusBarController statusBar { { { appState, settings(), history, stats, analytics, models, audio, *permissions,
                                          correctionLearner, clipboardHistory, notificationPasteboard, *shortcut,
                                          clock(), menuActions },
        ErrorLogger::shared(), *notifications, &whisper, &parakeet, &overlays } };
};

TEST_F(OverlayRoadTest, TakesShowTheirOverlayFollowTheLiveTextAndReleaseTheDisplayBeforeHiding)
{
    settings().setRecorderStyle(RecorderStyle::mini);
    startTake();
    runQueuedWork();
    ASSERT_NE(overlays.miniRecorder(), nullptr);
    MiniRecorderWindow& panel = *overlays.miniRecorder();
    EXPECT_TRUE(panel.isVisible());
    ASSERT_TRUE(lock.lockedScreen());
    EXPECT_EQ(lock.lockedScreen()->name, "right");

    NotificationCenter::shared().post("LiveTranscriptionUpdate", { { "text", "hello from" }, { "pending", "the" } });
    EXPECT_EQ(panel.content()->transcriptText()->liveText(), "hello from");
    EXPECT_EQ(panel.content()->transcriptText()->pendingText(), "the");

    // The panel's own button stops the take; the hide that follows fades the panel out.
    panel.content()->recordButton()->click();
    runQueuedWork();
    EXPECT_EQ(state(), RecordingState::processing());
    // The lock is already free here, although the panel may still be fading and is waited for
    // below.
    EXPECT_FALSE(lock.lockedScreen());
    ASSERT_NE(overlays.indicator(), nullptr) << "both windows exist once the overlays were hidden";
    EXPECT_FALSE(overlays.indicator()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !panel.isVisible(); }));

    // The next take, with the slim indicator, follows the pointer to the other display; its hide
    // releases the lock before the indicator leaves the screen.
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("hello from the road");
    // Ends the first take by hand, since the fake engine holds its completion until called.
    // Without this the session would stay in processing and the next take could not start from
    // idle.
    whisper.streamingEndCompletion(result);
    runAllQueuedWork();
    ASSERT_EQ(state(), RecordingState::idle());
    settings().setRecorderStyle(RecorderStyle::slim);
    screens.pointer = { 100, 100 };
    startTake();
    runQueuedWork();
    RecordingIndicatorWindow& indicator = *overlays.indicator();
    EXPECT_TRUE(indicator.isVisible());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(indicator.geometry(), IndicatorGeometry::shownFrame(screens.displays[0]));
    // Installed after the indicator is shown and just before the stop, so the single false
    // expected below stands for one hide with the lock already released.
    HideProbe probe(&indicator, lock);
    coordinator->toggleDictation();
    runQueuedWork();
    EXPECT_EQ(probe.lockedAtHide, QList<bool> { false });
    EXPECT_FALSE(indicator.isVisible());
}
