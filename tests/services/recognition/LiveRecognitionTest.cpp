/*
 * Checks how live transcription behaves from start to stop, cancel or failure. Each test starts a
 * take, plays the recognizer's part by answering or failing its tasks, and moves a test clock
 * instead of waiting. The outcomes list then shows what was delivered and how often: each take
 * that is not cancelled must yield exactly one outcome, and a cancelled one none. Bracketed text
 * in an expectation has passed the self-correction step.
 */
#include "EngineFixture.h"

namespace {

using Kind = TranscriptionEngine::TranscriptionError::Case;
const AudioFormat kCaptureFormat { 48000, 1 };

// Turns either kind of outcome into one string, so a single comparison covers both. The number is
// the enum value of the error case, so reordering those cases changes what a test must expect.
QString liveText(const TranscriptionOutcome& outcome)
{
    return outcome.hasValue() ? outcome.value() : QStringLiteral("<failure %1>").arg(int(outcome.error().kind()));
}

} // namespace

class LiveRecognitionTest : public EngineFixture
{
protected:
    void start() { engine().startLiveTranscription(kCaptureFormat, collect()); }
    void advance(Clock::Milliseconds ms) { env.clock().advance(ms); }
};

TEST_F(LiveRecognitionTest, ASecondStartIsIgnoredAndTheFirstGoesOn)
{
    start();
    int secondCalls = 0;
    engine().startLiveTranscription(kCaptureFormat, [&](TranscriptionOutcome) { ++secondCalls; });
    // The refused start must neither open a second recognition task nor, as checked below, call
    // its own completion.
    EXPECT_EQ(recognizer->tasks.size(), 1);
    engine().stopLiveTranscription();
    task(0).answer(QStringLiteral("hello there"), true);
    // Goes past the three second deadline set by the stop, to show that it adds no second outcome.
    advance(5000);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(liveText(outcomes[0]), QStringLiteral("[hello there]"));
    EXPECT_EQ(secondCalls, 0);
}

TEST_F(LiveRecognitionTest, SessionsEndedWhileListeningRestartAndTheirTextsAreMerged)
{
    start();
    task(0).answer(QStringLiteral("one two"), false);
    EXPECT_EQ(engine().currentText(), QStringLiteral("one two"));
    // A final result while still listening ends only the session: its text is stored and a new
    // task opens. The same words came as a partial before, and the final replaces them, so "one
    // two" is not doubled.
    task(0).answer(QStringLiteral("one two"), true);
    ASSERT_EQ(recognizer->tasks.size(), 2);
    // A restartable error keeps the running session's words.
    task(1).answer(QStringLiteral("three"), false);
    EXPECT_EQ(engine().currentText(), QStringLiteral("one two three"));
    // Code 1110 counts as restartable, so a third task opens and nothing is delivered.
    task(1).fail(1110);
    ASSERT_EQ(recognizer->tasks.size(), 3);
    task(2).answer(QStringLiteral("four"), false);
    EXPECT_EQ(engine().currentText(), QStringLiteral("one two three four"));
    EXPECT_TRUE(outcomes.isEmpty());

    engine().stopLiveTranscription();
    EXPECT_EQ(task(2).endAudioCount, 1);
    EXPECT_TRUE(engine().isProcessing());
    // The final "four five" replaces the partial "four" of this session and is joined to the
    // stored "one two" and "three".
    task(2).answer(QStringLiteral("four five"), true);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(liveText(outcomes[0]), QStringLiteral("[one two three four five]"));
    EXPECT_FALSE(engine().isProcessing());
}

TEST_F(LiveRecognitionTest, AnotherSessionErrorWhileListeningDeliversAtOnce)
{
    struct Case
    {
        QString partial;
        QString expected;
    };
    // With a partial, the words gathered so far are delivered as a success. Without one there is
    // nothing to save, so the outcome is the error, which carries the recognizer's code 7.
    for (const Case& c : { Case { QStringLiteral("kept words"), QStringLiteral("[kept words]") },
             Case { QString(), QStringLiteral("<failure 0>") } }) {
        SCOPED_TRACE(qPrintable(c.partial));
        outcomes.clear();
        start();
        if (!c.partial.isEmpty())
            recognizer->tasks.last()->answer(c.partial, false);
        recognizer->tasks.last()->fail(7);
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(liveText(outcomes[0]), c.expected);
        if (!outcomes[0].hasValue()) {
            EXPECT_EQ(outcomes[0].error().underlying().code, 7);
        }
        EXPECT_FALSE(engine().isProcessing());
        // Stopping a take that has already delivered, and letting the deadline pass, must not
        // deliver again.
        engine().stopLiveTranscription();
        advance(5000);
        EXPECT_EQ(outcomes.size(), 1);
    }
}

TEST_F(LiveRecognitionTest, WithoutAFinalResultTheGatheredTextArrivesThreeSecondsAfterStop)
{
    start();
    engine().stopLiveTranscription();
    // One millisecond short of the deadline, so the next step pins it to exactly 3000.
    advance(2999);
    EXPECT_TRUE(outcomes.isEmpty());
    advance(1);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(liveText(outcomes[0]), QString()); // silence: an empty success, uncorrected

    outcomes.clear();
    start();
    recognizer->tasks.last()->answer(QStringLiteral("half a"), false);
    engine().stopLiveTranscription();
    advance(3000);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(liveText(outcomes[0]), QStringLiteral("[half a]"));
}

// Counted from the first stop, the failed take stops at 3000 and its deadline falls at 6000. The
// next take stops at 4500, with its own deadline at 7500. The check at 6500 lies between the two,
// so an outcome there could only come from the old deadline acting on the new take.
TEST_F(LiveRecognitionTest, AFinalResultAfterStopIsDeliveredOnceAndAnEarlierDeadlineSparesTheNextTake)
{
    start();
    engine().stopLiveTranscription();
    advance(1000);
    task(0).answer(QStringLiteral("first take"), true);
    ASSERT_EQ(outcomes.size(), 1);
    advance(2000);
    EXPECT_EQ(outcomes.size(), 1);

    // A take that ended by an error while listening, then stopped, leaves a deadline running.
    start();
    recognizer->tasks.last()->fail(7);
    engine().stopLiveTranscription();
    ASSERT_EQ(outcomes.size(), 2);
    advance(1000);

    // The next take stops before the first take's deadline has passed.
    start();
    recognizer->tasks.last()->answer(QStringLiteral("second take"), false);
    advance(500);
    engine().stopLiveTranscription();
    advance(2000); // the failed take's deadline
    EXPECT_EQ(outcomes.size(), 2);
    recognizer->tasks.last()->answer(QStringLiteral("second take complete"), true);
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(liveText(outcomes[2]), QStringLiteral("[second take complete]"));
    advance(5000);
    EXPECT_EQ(outcomes.size(), 3);
}

TEST_F(LiveRecognitionTest, ACancelledTakeNeverDeliversATranscript)
{
    enum class When
    {
        whileListening,
        afterStop
    };
    for (When when : { When::whileListening, When::afterStop }) {
        SCOPED_TRACE(int(when));
        outcomes.clear();
        start();
        auto cancelled = recognizer->tasks.last();
        cancelled->answer(QStringLiteral("private words"), false);
        // Only this case has a deadline running when the cancel comes; the other cancels a take
        // that is still listening.
        if (when == When::afterStop)
            engine().stopLiveTranscription();
        engine().cancelTranscription();
        EXPECT_TRUE(cancelled->cancelled);
        EXPECT_FALSE(engine().isProcessing());
        // Late reports of the cancelled task and the deadline find nothing to deliver.
        cancelled->fail(301);
        cancelled->answer(QStringLiteral("private words"), true);
        advance(5000);
        EXPECT_TRUE(outcomes.isEmpty());
    }
    // The next take delivers its own words only.
    start();
    recognizer->tasks.last()->answer(QStringLiteral("new words"), false);
    engine().stopLiveTranscription();
    advance(3000);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(liveText(outcomes[0]), QStringLiteral("[new words]"));
}

TEST_F(LiveRecognitionTest, BuffersAreConvertedToSixteenBitsAndOthersDropped)
{
    engine().startLiveTranscription(AudioFormat { 44100, 2 }, collect());
    EXPECT_EQ(recognizer->calls.last(), QStringLiteral("recognizeLive(44100 Hz, 2 ch, partial on)"));
    // Samples are scaled by 32768 and clamped: 0.5 gives 16384, -1.0 gives -32768, and 2.0 is held
    // at 32767. Each channel stays a separate row.
    engine().appendAudioBuffer(AudioBuffer { { 44100, 2 }, { { 0.5f, -1.0f, 2.0f }, { 0.0f, 0.25f, -0.5f } } });
    // This buffer has the wrong rate and the next the wrong channel count; the last one comes
    // after the stop. None of the three may reach the task.
    engine().appendAudioBuffer(AudioBuffer { { 48000, 2 }, { { 0.1f }, { 0.1f } } });
    engine().appendAudioBuffer(AudioBuffer { { 44100, 1 }, { { 0.1f } } });
    engine().stopLiveTranscription();
    engine().appendAudioBuffer(AudioBuffer { { 44100, 2 }, { { 0.1f }, { 0.1f } } });
    engine().stopLiveTranscription();
    const std::vector<std::vector<std::int16_t>> expected { { 16384, -32768, 32767 }, { 0, 8192, -16384 } };
    EXPECT_EQ(task(0).appended, expected);
}

TEST_F(LiveRecognitionTest, AStartThatCannotRunFailsAtOnce)
{
    struct Case
    {
        bool available;
        SystemSpeechRecognizer::AuthorizationStatus status;
        AudioFormat format;
        Kind expected;
    };
    using Status = SystemSpeechRecognizer::AuthorizationStatus;
    for (const Case& c : { Case { false, Status::authorized, kCaptureFormat, Kind::unavailable },
             Case { true, Status::denied, kCaptureFormat, Kind::permissionDenied },
             Case { true, Status::authorized, AudioFormat { 0, 1 }, Kind::audioFormatError },
             Case { true, Status::authorized, AudioFormat { 48000, 0 }, Kind::audioFormatError } }) {
        SCOPED_TRACE(int(c.expected));
        recognizerAvailable = c.available;
        authorization = c.status;
        outcomes.clear();
        engine().startLiveTranscription(c.format, collect());
        ASSERT_EQ(outcomes.size(), 1);
        ASSERT_FALSE(outcomes[0].hasValue());
        EXPECT_EQ(outcomes[0].error().kind(), c.expected);
        EXPECT_FALSE(engine().isProcessing());
        // The checks come before any recognition task is opened.
        EXPECT_TRUE(recognizer->tasks.isEmpty());
        // Availability and authorization are read when a recognizer is made, so each case needs a
        // new engine.
        resetEngine();
    }
}

TEST_F(LiveRecognitionTest, TheRecognizerIsMadeForAmericanEnglish)
{
    // Building the engine is enough to make the recognizer; no take has to start.
    engine();
    EXPECT_EQ(recognizerLocales, QStringList { QStringLiteral("en-US") });
    EXPECT_TRUE(engine().isAvailable());
    EXPECT_TRUE(engine().isPermissionGranted());
}
