#include "platform/AudioPlayer.h"
#include "services/audio/AudioPlayerManager.h"
#include "support/AudioFixtures.h"
#include "support/HistoryItems.h"
#include "support/TestChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/XvfbServer.h"
#include "ui/history/HistoryRowSection.h"
#include "ui/history/WaveformView.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status...) clash with other headers, so it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr char kChildVariable[] = "SAYLOREN_HISTORY_WAVEFORM_CHILD";
constexpr char kTestName[] = "HistoryWaveformDesktopTest.AClickOnTheWaveformSeeksToTheTimeUnderThePointer";

// A press and release of the first button at `target` (screen coordinates), as the user's click.
void clickOnTheScreen(QPoint target)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XTestFakeMotionEvent(display, -1, target.x(), target.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

// In the child, on the X server: the section of an expanded row with its spoken recording loaded.
void clickTheWaveformOnTheDesktop()
{
    TestEnvironment env;
    const QString path = env.path(QStringLiteral("spoken.wav"));
    ASSERT_TRUE(AudioFixtures::makeSpeech(
        path, QStringLiteral("please send the quarterly report to the finance team"), 16000, 1, QStringLiteral("16")));
    TranscriptionHistoryItem item = historyItemAt(QDateTime::currentDateTime(), QStringLiteral("please send"));
    item.audioFilePath = path;
    AudioPlayerManager player(
        { [](const QString& file, QString* error) { return AudioPlayer::open(file, error); }, &env.clock() });
    HistoryRowSection row(item, false, {}, player);
    row.resize(760, 320);
    row.show();
    ASSERT_TRUE(waitUntil([&] { return row.windowHandle() && row.windowHandle()->isExposed(); }));
    row.loadWaveformButton()->click();
    WaveformView* waveform = row.waveform();
    ASSERT_TRUE(waitUntil([&] { return !waveform->isLoading() && waveform->isVisible(); }));
    const double duration = player.duration();
    ASSERT_GT(duration, 1.0);

    for (const double share : { 0.25, 0.8 }) {
        const int x = int(waveform->width() * share);
        clickOnTheScreen(waveform->mapToGlobal(QPoint(x, WaveformView::kHeight / 2)));
        const double expected = duration * double(x) / waveform->width();
        ASSERT_TRUE(waitUntil([&] { return std::abs(player.currentTime() - expected) < 0.01; }))
            << share << ": " << player.currentTime() << " for " << expected;
        // The bars up to the pointer are the played ones.
        const QList<WaveformBar> bars = waveform->bars();
        const int played
            = int(std::count_if(bars.begin(), bars.end(), [](const WaveformBar& bar) { return bar.isPlayed; }));
        EXPECT_NEAR(played, int(share * 100) + 1, 1) << share;
    }
    EXPECT_FALSE(player.isPlaying()) << "a seek does not start playing";
}

} // namespace

// The test runs itself again in a child on the xcb platform of a private Xvfb, where the click is a
// real one from the X server.
TEST(HistoryWaveformDesktopTest, AClickOnTheWaveformSeeksToTheTimeUnderThePointer)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        clickTheWaveformOnTheDesktop();
        return;
    }
    XvfbServer display;
    QString error;
    ASSERT_TRUE(display.start(&error)) << error.toStdString();
    QProcessEnvironment environment = xcbChildEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    EXPECT_EQ(runTestAgain(kTestName, environment), 0);
}
