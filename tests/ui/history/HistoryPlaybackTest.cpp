#include "platform/AudioPlayer.h"
#include "services/audio/AudioPlayerManager.h"
#include "support/AudioFixtures.h"
#include "support/HistoryItems.h"
#include "support/PulseAudioServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/history/TranscriptionHistoryRow.h"
#include "ui/history/WaveformView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Two expanded rows over spoken recordings and the real player on a private sound server.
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
        firstRow = new TranscriptionHistoryRow(first, false, true, {}, player);
        secondRow = new TranscriptionHistoryRow(second, false, true, {}, player);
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
    static bool showsLoadButton(TranscriptionHistoryRow* row)
    {
        return row->loadWaveformButton()->isVisibleTo(row) && !row->waveform()->isVisibleTo(row);
    }

    TestEnvironment env;
    AudioPlayerManager player { { [](const QString& path, QString* error) { return AudioPlayer::open(path, error); },
        &env.clock() } };
    TranscriptionHistoryItem first;
    TranscriptionHistoryItem second;
    QWidget column;
    TranscriptionHistoryRow* firstRow = nullptr;
    TranscriptionHistoryRow* secondRow = nullptr;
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

} // namespace
