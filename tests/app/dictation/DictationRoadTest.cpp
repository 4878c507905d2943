/*
 * Follows one local Whisper take from the press to the inserted text and the return to idle, then
 * checks that late or stray calls after its end change nothing. The test plays the engine by
 * calling the completion that the fake stored when the stream was ended.
 */
#include "app/dictation/DictationFixture.h"
#include "support/InOrder.h"

class DictationRoadTest : public DictationFixture
{ };

TEST_F(DictationRoadTest, OneWhisperDictationFromPressToInsertedTextAndBackToIdle)
{
    chooseLoadedWhisper();
    log.clear();

    coordinator->toggleDictation(); // what a press of the shortcut does in toggle mode
    runQueuedWork();
    clock().advance(3000);
    coordinator->toggleDictation(); // the second press
    runQueuedWork();
    // A stray Start (the Start intent) while the take is being transcribed leaves it alone.
    coordinator->startDictation();
    runQueuedWork();
    ASSERT_EQ(state(), RecordingState::processing());
    WhisperTranscriptionResult result;
    result.outputText = result.originalText = QStringLiteral("um hello world from the road");
    whisper.streamingEndCompletion(result);
    runQueuedWork();

    // The fakes append [spellings] and [replacements], which shows that both steps ran, and ran
    // before the filler removal. That step then drops "um", the first letter is raised, and a
    // space is added at the end.
    const QString cleaned = QStringLiteral("Hello world from the road[spellings][replacements] ");
    // The 6 counts the words as heard, "um" included, since the count is taken before the filler
    // removal.
    EXPECT_TRUE(inOrder(log,
        { "SoundManager.playStartSound", "AudioManager.startRecording", "WhisperEngine.startStreamingTranscription",
            "AudioManager.setOnWhisperAudioBuffer(set)", "updateIcon(recording)", "showMiniRecorder",
            "SoundManager.playStopSound", "AudioManager.stopRecordingAsync(whisper)",
            "AudioManager.setOnWhisperAudioBuffer(cleared)", "AudioManager.setOnMaxDurationReached(cleared)",
            "WhisperEngine.endStreamingTranscription", "updateIcon(processing)", "hideRecordingOverlays",
            "PerformanceMonitor.markTranscriptionCompleted(6)",
            "FillerWordManager.removeFillers(um hello world from the road[spellings][replacements])",
            "PerformanceMonitor.markTextInsertionStarted",
            "TextInsertionManager.insertInWordGroups(" + cleaned + ", 3, 0.012)", "updateIcon(idle)",
            "PerformanceMonitor.finishSession", "TranscriptionHistoryManager.saveHistory" }));
    EXPECT_EQ(states, QStringList({ "recording", "processing", "idle" }));
    EXPECT_TRUE(inOrder(details,
        { "Recording locally with Whisper Small...", "Finalising local Whisper transcript...", "Cleaning transcript...",
            "Finalising text..." }));
    EXPECT_EQ(detail(), std::nullopt);
    ASSERT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(history.transcriptions().first().originalText, "um hello world from the road");
    EXPECT_EQ(history.transcriptions().first().text, cleaned);

    // The stray Start during the transcription opened no second capture.
    EXPECT_EQ(log.count("AudioManager.startRecording"), 1);

    // A late second answer of the finished take, and a stray Stop request: nothing moves.
    log.clear();
    // The fake still holds the completion of the finished take, so the same callback can be run
    // twice; the second run must not insert or save the text again.
    whisper.streamingEndCompletion(result);
    coordinator->stopDictation();
    runQueuedWork();
    EXPECT_EQ(log.filter("TextInsertionManager"), QStringList());
    EXPECT_EQ(log.filter("AudioManager"), QStringList());
    EXPECT_EQ(history.transcriptions().size(), 1);
    EXPECT_EQ(state(), RecordingState::idle());
}
