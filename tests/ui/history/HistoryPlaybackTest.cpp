#include "platform/AudioPlayer.h"
#include "services/audio/AudioPlayerManager.h"
#include "support/AudioFixtures.h"
#include "support/HistoryItems.h"
#include "support/PulseAudioServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/history/HistoryRowSection.h"
#include "ui/history/WaveformView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The indexes of the playback streams open on the test sound server. The server gives each new
// stream the index after the last one, so the difference of two indexes counts the streams opened.
std::vector<int> openStreams()
{
    std::vector<int> indexes;
    const std::optional<QByteArray> listed = PulseAudioServer::shared()->pactl(
        { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") });
    for (const QByteArray& line : listed.value_or(QByteArray()).split('\n')) {
        if (!line.trimmed().isEmpty())
            indexes.push_back(line.split('\t').front().toInt());
    }
    return indexes;
}

// A left-button mouse event at `x` on the waveform's middle line.
void sendMouse(WaveformView* waveform, QEvent::Type type, double x)
{
    const QPointF at(x, WaveformView::kHeight / 2.0);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, waveform->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(waveform, &event);
}

// The expanded sections of two rows over spoken recordings, and the real player on a private sound
// server.
class HistoryPlaybackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PulseAudioServer::shared()) << PulseAudioServer::sharedStartError().toStdString();
        first = spokenItem("first.wav", "please send the quarterly report to the finance team");
        second = spokenItem("second.wav", "call the office before lunch");
        column.resize(760, 600);
        auto* rows = new QVBoxLayout(&column);
        firstRow = new HistoryRowSection(first, false, {}, player);
        secondRow = new HistoryRowSection(second, false, {}, player);
        rows->addWidget(firstRow);
        rows->addWidget(secondRow);
        column.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { player.stop(); }

    TranscriptionHistoryItem spokenItem(const QString& name, const QString& words)
    {
        const QString path = env.path(name);
        EXPECT_TRUE(AudioFixtures::makeSpeech(path, words, 16000, 1, QStringLiteral("16")));
        TranscriptionHistoryItem item = historyItemAt(QDateTime::currentDateTime(), words);
        item.audioFilePath = path;
        item.duration = AudioPlayer::open(path)->duration();
        return item;
    }
    // Advances the player's ticker until `condition` holds.
    bool tickUntil(const std::function<bool()>& condition)
    {
        return waitUntil([&] {
            env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
            return condition();
        });
    }
    static bool showsLoadButton(HistoryRowSection* row)
    {
        return row->loadWaveformButton()->isVisibleTo(row) && !row->waveform()->isVisibleTo(row);
    }

    TestEnvironment env;
    AudioPlayerManager player { { [](const QString& path, QString* error) { return AudioPlayer::open(path, error); },
        &env.clock() } };
    TranscriptionHistoryItem first;
    TranscriptionHistoryItem second;
    QWidget column;
    HistoryRowSection* firstRow = nullptr;
    HistoryRowSection* secondRow = nullptr;
};

TEST_F(HistoryPlaybackTest, ARowLoadsPlaysAndSeeksItsRecordingAndAnotherRowsPlayTakesThePlayerOver)
{
    ASSERT_GT(first.duration, 1.0);
    EXPECT_TRUE(showsLoadButton(firstRow));
    EXPECT_EQ(firstRow->timeLineEnd()->text(), HistoryRowModel::formatTime(first.duration));

    // Loaded without playing: the spinner, then the peaks of the recording.
    firstRow->loadWaveformButton()->click();
    EXPECT_FALSE(showsLoadButton(firstRow));
    EXPECT_TRUE(firstRow->waveform()->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !firstRow->waveform()->isLoading(); }));
    EXPECT_EQ(firstRow->waveform()->samples(),
        AudioPlayerManager::computeWaveformPeaks(QUrl::fromLocalFile(*first.audioFilePath), 100));
    EXPECT_EQ(firstRow->playButton()->toolTip(), "Play");
    EXPECT_TRUE(showsLoadButton(secondRow)) << "the other row stays as it was";

    // A seek while paused, then play from there.
    WaveformView* waveform = firstRow->waveform();
    const QPointF middle(waveform->width() / 2.0, WaveformView::kHeight / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, waveform->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(waveform, &press);
    EXPECT_NEAR(player.currentTime(), first.duration / 2.0, 0.01);
    EXPECT_EQ(firstRow->timeLineStart()->text(), HistoryRowModel::formatTime(player.currentTime()));
    firstRow->playButton()->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(firstRow->playButton()->toolTip(), "Pause");
    ASSERT_TRUE(tickUntil([&] { return player.currentTime() > first.duration / 2.0 + 0.1; }));
    EXPECT_DOUBLE_EQ(waveform->currentTime(), player.currentTime());
    const QImage playing = column.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(playing, QStringLiteral("history-rows-playing")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(playing));

    // The second row's play stops the first and brings it back to "Load waveform".
    secondRow->playButton()->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentlyPlayingUrl(), QUrl::fromLocalFile(*second.audioFilePath));
    EXPECT_TRUE(showsLoadButton(firstRow));
    EXPECT_EQ(firstRow->playButton()->toolTip(), "Play");
    EXPECT_EQ(firstRow->timeLineStart()->text(), "0:00");
    EXPECT_EQ(secondRow->playButton()->toolTip(), "Pause");
    EXPECT_FALSE(showsLoadButton(secondRow));

    // Played to its end, the clip stays loaded and the row reads from the start again.
    ASSERT_TRUE(tickUntil([&] { return !player.isPlaying(); }));
    EXPECT_EQ(secondRow->playButton()->toolTip(), "Play");
    EXPECT_EQ(secondRow->timeLineStart()->text(), "0:00");
    EXPECT_FALSE(showsLoadButton(secondRow));
    const QList<WaveformBar> bars = secondRow->waveform()->bars();
    ASSERT_EQ(bars.size(), 100);
    EXPECT_TRUE(bars.front().isPlayed);
    EXPECT_FALSE(bars.at(1).isPlayed);
}

TEST_F(HistoryPlaybackTest, aDragAcrossThePlayingWaveformOpensAStreamOnceAndPlaysOnFromWhereItEnds)
{
    firstRow->playButton()->click();
    ASSERT_TRUE(player.isPlaying());
    WaveformView* waveform = firstRow->waveform();
    ASSERT_TRUE(waitUntil([&] { return !waveform->isLoading(); }));
    std::vector<int> streams;
    ASSERT_TRUE(waitUntil([&] { return (streams = openStreams()).size() == 1; }));
    const int playing = streams.front();

    // Pressed at a tenth of the width and dragged in 200 moves to six tenths, each move handled on
    // its own turn of the event loop as the pointer's are.
    const double width = waveform->width();
    sendMouse(waveform, QEvent::MouseButtonPress, 0.1 * width);
    constexpr int kMoves = 200;
    for (int i = 1; i <= kMoves; ++i) {
        const double x = width * (0.1 + 0.5 * i / kMoves);
        sendMouse(waveform, QEvent::MouseMove, x);
        if (i == kMoves / 2)
            EXPECT_NEAR(waveform->currentTime(), first.duration * x / width, 0.01) << "the playhead follows the drag";
        QCoreApplication::processEvents();
    }
    sendMouse(waveform, QEvent::MouseButtonRelease, 0.6 * width);
    const double end = first.duration * 0.6;
    EXPECT_NEAR(player.currentTime(), end, 0.01);
    EXPECT_TRUE(player.isPlaying());

    // The playback goes on from where the drag ended, in one stream or two at most for the whole drag.
    ASSERT_TRUE(tickUntil([&] { return player.currentTime() > end + 0.1 || !player.isPlaying(); }));
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return (streams = openStreams()).size() == 1; }));
    EXPECT_LE(streams.front() - playing, 2) << "streams opened during the drag";

    // Paused, a click only moves the position: the play after it opens the first stream since.
    const int beforePause = streams.front();
    firstRow->playButton()->click();
    ASSERT_FALSE(player.isPlaying());
    sendMouse(waveform, QEvent::MouseButtonPress, 0.2 * width);
    sendMouse(waveform, QEvent::MouseButtonRelease, 0.2 * width);
    EXPECT_NEAR(player.currentTime(), first.duration * 0.2, 0.01);
    ASSERT_TRUE(waitUntil([] { return openStreams().empty(); }));
    firstRow->playButton()->click();
    ASSERT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return (streams = openStreams()).size() == 1; }));
    EXPECT_EQ(streams.front(), beforePause + 1);
    ASSERT_TRUE(tickUntil([&] { return player.currentTime() > first.duration * 0.2 + 0.05 || !player.isPlaying(); }));
    EXPECT_LT(player.currentTime(), end) << "played on from the click";
}

} // namespace
