/*
 * Exercises live transcription against scripted decodes and a fake clock. A test starts a stream,
 * feeds seconds of tone, ticks the clock so the engine decodes a preview, and ends the stream to
 * get the settled text. Answers for the fake package have to be queued before the tick or end that
 * uses them. Decoded sizes show which part of the take was used: at 16000 samples per second,
 * "32000" is two seconds. Preview updates collect in `updates`, final results in `outcomes`.
 */
#include "WhisperFixture.h"
#include "support/QtWarnings.h"

namespace {

using Case = WhisperError::Case;
using Package = FakeWhisperPackage;

class WhisperStreamingTest : public WhisperFixture
{
protected:
    // The tier is set before the start because a stream keeps the timer interval it started with.
    // The model is loaded only when the engine has no pipeline yet, so a test can start several
    // streams in a row.
    void startStream(PreviewTier tier)
    {
        settings().setPreviewTier(tier);
        if (!engine().hasPipeline())
            loadReadyModel();
        bool refused = false;
        engine().startStreamingTranscription([&refused](WhisperOutcome) { refused = true; });
        EXPECT_FALSE(refused);
    }
    // Whole seconds of tone (or silence), one buffer per second.
    void feed(int seconds, float level = 0.3f)
    {
        for (int i = 0; i < seconds; ++i)
            engine().appendAudioBuffer(toneBuffer(1.0, level));
    }
    void tick(int times = 1)
    {
        // Follows the setting as it is now, not the running stream. After a tier change in
        // mid-stream this step no longer matches the stream's timer, and a test has to advance the
        // clock itself.
        const Clock::Milliseconds interval = settings().previewTier() == PreviewTier::classic ? 4000 : 2000;
        for (int i = 0; i < times; ++i)
            env.clock().advance(interval);
        // The event loop turns once, after the last advance, so several ticks can fall due before
        // a held decode gets to answer.
        turn();
    }
    QStringList decodedSizes() const
    {
        QStringList sizes;
        for (const Package::Decode& decode : package.decodes)
            sizes << QString::number(decode.samples.size());
        return sizes;
    }
    QVariantMap update(const QString& text, const QString& pending) const
    {
        return { { QStringLiteral("text"), text }, { QStringLiteral("pending"), pending } };
    }
    std::optional<WhisperOutcome> endStream()
    {
        // Dropping earlier outcomes means that the value returned can only come from this end. It
        // is empty if no callback has run after the turns below.
        outcomes.clear();
        engine().endStreamingTranscription(collect());
        turn();
        turn();
        return outcomes.isEmpty() ? std::nullopt : std::optional(outcomes.last());
    }
};

TEST_F(WhisperStreamingTest, StartWithoutModelRefusesAtOnce)
{
    ExpectQtWarning missing(QStringLiteral("whisperPipeline is nil"));
    engine().startStreamingTranscription(collect());
    ASSERT_EQ(outcomes.size(), 1);
    // Checked without a turn of the event loop: both the start and the end below refuse from
    // within the call.
    EXPECT_EQ(outcomes.first().error().kind(), Case::modelNotLoaded);
    EXPECT_FALSE(engine().isLiveTimerRunning());
    EXPECT_FALSE(engine().isProcessing());

    ExpectQtWarning missingAtEnd(QStringLiteral("whisperPipeline nil at endStreaming"));
    engine().endStreamingTranscription(collect());
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.last().error().kind(), Case::modelNotLoaded);
}

TEST_F(WhisperStreamingTest, BalancedTicksDecodeTheLastSecondsAndAgreeOnWords)
{
    startStream(PreviewTier::balanced);
    EXPECT_TRUE(engine().isProcessing());
    EXPECT_TRUE(engine().isLiveTimerRunning());
    feed(2);
    package.answers << Package::words("hello world", 0.9f);
    tick();
    ASSERT_EQ(package.decodes.size(), 1);
    const WhisperPackage::DecodingOptions& live = package.decodes.first().options;
    EXPECT_TRUE(live.wordTimestamps);
    EXPECT_EQ(live.temperatureFallbackCount, 0);
    // The first tick detects the language even though the fixture turns automatic detection off.
    // The next tick is given "en" and detects nothing.
    EXPECT_TRUE(live.detectLanguage);
    EXPECT_EQ(updates, QList<QVariantMap>({ update("", "hello world") }));
    EXPECT_EQ(monitor.calls.filter("recordLiveTickLatency").size(), 1);

    // The next window repeats the end of the last one; only what is new is committed, and words
    // seen at the same place twice with enough confidence are confirmed.
    feed(5);
    package.answers << Package::words("hello world how are", 0.9f);
    tick();
    ASSERT_EQ(package.decodes.size(), 2);
    // Seven seconds have been fed by now, but the balanced window covers only the last five, 80000
    // samples.
    EXPECT_EQ(package.decodes[1].samples.size(), 5 * 16000);
    EXPECT_EQ(package.decodes[1].options.language, "en");
    EXPECT_FALSE(package.decodes[1].options.detectLanguage);
    // "hello world" was in both windows at 0.9 and is confirmed. "how are" has been heard once and
    // stays pending.
    EXPECT_EQ(updates.last(), update("hello world", "how are"));

    // A window that only repeats the last one adds nothing.
    feed(1);
    package.answers << Package::words("How are.", 0.9f);
    tick();
    // The count hasn't moved, so a tick that changes nothing posts no update.
    EXPECT_EQ(updates.size(), 2);

    // A word of middling confidence stays pending and holds back every word after it.
    feed(1);
    package.answers << Package::words("are you", 0.9f);
    tick();
    // The window's "are" matches the end of the committed words, which leaves "you" as the only
    // new one.
    EXPECT_EQ(updates.last(), update("hello world how are", "you"));
    feed(1);
    package.answers << Package::Answer(QList<WhisperPackage::Result> {
        Package::result("you maybe there", "en", { { "you", 0.9f }, { "maybe", 0.3f }, { "there", 0.9f } }) });
    tick();
    feed(1);
    package.answers << Package::words("there now", 0.9f);
    tick();
    // "there" is heard twice at 0.9 and would be confirmed by itself, but "maybe" at 0.3 stands
    // before it. Confirmed text therefore grows without gaps.
    EXPECT_EQ(updates.last(), update("hello world how are you", "maybe there now"));
}

TEST_F(WhisperStreamingTest, ClassicTicksDecodeWhatNoTickHasHandled)
{
    startStream(PreviewTier::classic);
    feed(2);
    // Invented text is discarded and its audio decoded again with the next.
    package.answers << Package::text("Thank you.");
    tick();
    feed(1);
    package.answers << Package::text("Hello there");
    tick();
    // Silence is handled without a decode.
    feed(1, 0.0f);
    tick();
    feed(1);
    package.answers << Package::text("General Kenobi");
    tick();
    // The first two seconds gave only invented text, so they are decoded again with the third:
    // 32000, then 48000. The silent second adds no entry, and the last one is decoded alone.
    EXPECT_EQ(decodedSizes(), QStringList({ "32000", "48000", "16000" }));
    // Without words the newest segment is pending and the older ones stand.
    EXPECT_EQ(updates, QList<QVariantMap>({ update("", "Hello there"), update("Hello there", "General Kenobi") }));

    // Nothing new: the timer does nothing.
    tick(2);
    // Both ticks found no new audio, so the count stays at the three decodes from above.
    EXPECT_EQ(package.decodes.size(), 3);
}

TEST_F(WhisperStreamingTest, TicksNeverOverlapAndFollowTheTierOfTheirMoment)
{
    startStream(PreviewTier::balanced);
    feed(8);
    package.decodeGate.closed = true;
    tick();
    feed(1);
    tick(3);
    // Three more intervals passed while the first decode was held, and none of them started a
    // second one.
    EXPECT_EQ(package.decodes.size(), 1);
    EXPECT_EQ(package.decodes[0].samples.size(), 5 * 16000);
    package.answers << Package::words("one two", 0.9f);
    package.decodeGate.open();
    turn();
    EXPECT_EQ(updates.size(), 1);

    // A tier change takes the window rule at once but keeps the stream's interval.
    settings().setPreviewTier(PreviewTier::classic);
    feed(1);
    package.answers << Package::words("three", 0.9f);
    // The clock is moved by hand because `tick` would now advance by the classic 4000 ms, while
    // this stream still runs on 2000 ms.
    env.clock().advance(2000);
    turn();
    // Ten seconds have been fed and the first tick accounted for eight of them, including those
    // before its five-second window. The classic rule takes the remaining two, 32000 samples.
    EXPECT_EQ(decodedSizes(), QStringList({ "80000", "32000" }));
}

TEST_F(WhisperStreamingTest, AbandonedTakeStopsTickingAndPostsNothing)
{
    // Abandoned between ticks: its audio is never decoded.
    startStream(PreviewTier::balanced);
    feed(2);
    engine().resetStreamingSession();
    tick(2);
    EXPECT_TRUE(package.decodes.isEmpty());
    EXPECT_FALSE(engine().isProcessing());

    // Abandoned during a tick.
    startStream(PreviewTier::balanced);
    feed(2);
    package.decodeGate.closed = true;
    tick();
    ASSERT_EQ(package.decodes.size(), 1);
    engine().resetStreamingSession();
    EXPECT_FALSE(engine().isLiveTimerRunning());
    EXPECT_FALSE(engine().isProcessing());
    package.answers << Package::words("late words", 0.9f);
    package.decodeGate.open();
    turn();
    feed(3);
    tick(3);
    // Neither the audio fed after the reset nor the ticks after it lead to a decode. The one
    // counted here had started before the reset.
    EXPECT_EQ(package.decodes.size(), 1);
    EXPECT_TRUE(updates.isEmpty());

    // A tick of the previous stream that answers after a new start changes nothing.
    startStream(PreviewTier::balanced);
    feed(2);
    package.decodeGate.closed = true;
    tick();
    // Starts a second stream while the first one's decode is still held at the gate.
    startStream(PreviewTier::balanced);
    package.answers << Package::words("stale", 0.9f);
    package.decodeGate.open();
    turn();
    EXPECT_TRUE(updates.isEmpty());
    feed(1);
    package.answers << Package::words("fresh", 0.9f);
    tick();
    // The confirmed part is empty and "stale" appears nowhere, so the new stream began without
    // words from the old one.
    EXPECT_EQ(updates, QList<QVariantMap>({ update("", "fresh") }));
}

TEST_F(WhisperStreamingTest, TailIsSettledOnTwoAgreeingPasses)
{
    struct Row
    {
        QStringList passes;
        QString chosen;
    };
    // Two equal passes win wherever they stand, and with no agreement the first pass is taken.
    // Case is ignored in the comparison: "a." and "A." agree, and the earlier spelling is kept.
    const QList<Row> rows {
        { { "A", "B", "A" }, "A" },
        { { "A", "B", "B" }, "B" },
        { { "A", "B", "C" }, "A" },
        { { "a.", "A.", "b." }, "a." },
    };
    for (const Row& row : rows) {
        package.decodes.clear();
        startStream(PreviewTier::classic);
        feed(2);
        package.answers << Package::text("Hello world");
        tick();
        // This second comes after the last tick, so no decode has covered it. It is the tail that
        // the three passes work on.
        feed(1);
        for (const QString& pass : row.passes)
            package.answers << Package::text(pass);
        const auto result = endStream();
        ASSERT_TRUE(result && result->hasValue()) << qPrintable(row.chosen);
        EXPECT_EQ((*result)->outputText, "Hello world " + row.chosen);
        EXPECT_EQ((*result)->committedPrefix, "Hello world");
        // The tail alone is decoded, three times, as final decodes in the stream's language.
        EXPECT_EQ(decodedSizes(), QStringList({ "32000", "16000", "16000", "16000" }));
        // Final passes may retry at other temperatures up to five times, while live ticks get no
        // retries, and they ask for no word timestamps.
        EXPECT_EQ(package.decodes[1].options.temperatureFallbackCount, 5);
        EXPECT_FALSE(package.decodes[1].options.wordTimestamps);
        EXPECT_FALSE(package.decodes[1].options.detectLanguage);
        EXPECT_FALSE(engine().isProcessing());
        EXPECT_EQ(engine().currentText(), "Hello world " + row.chosen);
    }
    // Only the first pair of calls is compared, because the loop runs one take per row on the same
    // monitor.
    EXPECT_EQ(monitor.calls.filter("markTranscription").mid(0, 2),
        QStringList({ "PerformanceMonitor.markTranscriptionStarted(Whisper (whisper.cpp), whisper-base name)",
            "PerformanceMonitor.markTranscriptionCompleted(1)" }));
}

TEST_F(WhisperStreamingTest, WithoutCommittedSegmentsTheWholeTakeIsTheTail)
{
    startStream(PreviewTier::classic);
    feed(1, 0.0f);
    tick();
    feed(1);
    package.answer = [](const Package::Decode&) { return Package::text("late start"); };
    const auto result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ((*result)->outputText, "late start");
    // The tick handled the silent second without producing a segment. With nothing committed the
    // end goes back to the start of the take, so each pass gets both seconds.
    EXPECT_EQ(decodedSizes(), QStringList({ "32000", "32000", "32000" }));
}

TEST_F(WhisperStreamingTest, FewConfirmedWordsDecodeTheWholeTake)
{
    startStream(PreviewTier::balanced);
    feed(2);
    package.answers << Package::words("hello there", 0.9f);
    tick();
    feed(1);
    package.answers << Package::text("hello there general");
    const auto result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    // "hello there" was heard only once and is not confirmed. The end therefore decodes all three
    // seconds in a single pass and takes that text, with an empty committed prefix.
    EXPECT_EQ((*result)->outputText, "hello there general");
    EXPECT_EQ((*result)->committedPrefix, "");
    EXPECT_EQ(decodedSizes(), QStringList({ "32000", "48000" }));

    // Longer than the limit: the committed segments and the settled tail.
    startStream(PreviewTier::balanced);
    feed(2);
    package.answers << Package::words("hello there", 0.9f);
    tick();
    // Brings the take to 301 seconds, too long to be decoded whole. The tail is the 299 seconds
    // after the tick, 299 * 16000 = 4784000 samples, and gets the usual three passes.
    feed(299);
    package.decodes.clear();
    package.answer = [](const Package::Decode&) { return Package::text("and more"); };
    const auto longer = endStream();
    ASSERT_TRUE(longer && longer->hasValue());
    EXPECT_EQ((*longer)->outputText, "hello there and more");
    EXPECT_EQ(decodedSizes(), QStringList({ "4784000", "4784000", "4784000" }));
}

TEST_F(WhisperStreamingTest, EmptyOrFailedFallbackKeepsTheCommittedText)
{
    startStream(PreviewTier::balanced);
    feed(2);
    package.answers << Package::words("hello there", 0.9f);
    tick();
    feed(1);
    // The whole-take decode hears nothing; the tail still does.
    package.answers << Package::text("") << Package::text("friend") << Package::text("friend");
    // An empty whole-take result counts as a failed fallback and is logged as one. Two "friend"
    // answers are enough for the tail, since two agreeing passes settle it.
    ExpectQtWarning fallbackFailed(QStringLiteral("Agreement batch fallback failed"));
    const auto result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ((*result)->outputText, "hello there friend");
    EXPECT_EQ((*result)->committedPrefix, "hello there");
    EXPECT_EQ(fallbackFailed.matched(), 1);
}

TEST_F(WhisperStreamingTest, TailFailuresNeverLoseCommittedText)
{
    // Leaves a stream with one committed segment and one more second that no tick has decoded, so
    // each case below differs only in how the tail passes go.
    const auto streamWithSegment = [this] {
        startStream(PreviewTier::classic);
        feed(2);
        package.answers << Package::text("Committed words");
        tick();
        feed(1);
    };
    const Package::Answer broken = Package::Answer(unexpected(Error("decoder crashed")));

    // One failed pass: the other two still settle.
    streamWithSegment();
    package.answers << Package::text("tail") << broken << Package::text("tail");
    auto result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ((*result)->outputText, "Committed words tail");

    // Every pass fails: the committed segments are the result.
    streamWithSegment();
    package.answers << broken << broken << broken;
    {
        ExpectQtWarning failed(QStringLiteral("Transcription Task FAILED: decoder crashed"));
        result = endStream();
        // Three broken passes give one warning, not three.
        EXPECT_EQ(failed.matched(), 1);
    }
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ((*result)->outputText, "Committed words");
    EXPECT_EQ((*result)->committedPrefix, "Committed words");
    EXPECT_FALSE(engine().isProcessing());

    // Nothing committed and nothing decoded: the end fails, on a later turn.
    startStream(PreviewTier::classic);
    feed(1);
    package.answers << broken << broken << broken;
    {
        ExpectQtWarning failed(QStringLiteral("Transcription Task FAILED"));
        outcomes.clear();
        // Called directly because `endStream` runs the event loop before it looks at the outcomes,
        // which would hide whether the callback ran inside the call.
        engine().endStreamingTranscription(collect());
        EXPECT_TRUE(outcomes.isEmpty());
        turn();
        ASSERT_EQ(outcomes.size(), 1);
        result = outcomes.first();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error().kind(), Case::transcriptionFailed);
    EXPECT_EQ(result->error().description(), "decoder crashed");
    EXPECT_FALSE(engine().isProcessing());
}

TEST_F(WhisperStreamingTest, EndWaitsForTheRunningTickAndDecodesOnlyTheRest)
{
    startStream(PreviewTier::classic);
    feed(2);
    package.decodeGate.closed = true;
    tick();
    feed(1);
    engine().endStreamingTranscription(collect());
    turn();
    // The end has been asked for, but no tail pass starts while the tick's decode is still held.
    EXPECT_EQ(package.decodes.size(), 1);
    // The tick's decode completes anyway: its segment is committed before the tail is taken.
    package.answers << Package::text("Hello") << Package::text("again") << Package::text("again")
                    << Package::text("again");
    package.decodeGate.open();
    turn();
    turn();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.first()->outputText, "Hello again");
    EXPECT_EQ(decodedSizes(), QStringList({ "32000", "16000", "16000", "16000" }));
    // The running tick still posts its preview. The tail passes add none of their own.
    EXPECT_EQ(updates.size(), 1);
}

TEST_F(WhisperStreamingTest, NewStreamDropsTheOldEnd)
{
    startStream(PreviewTier::classic);
    feed(1);
    package.decodeGate.closed = true;
    engine().endStreamingTranscription(collect());
    turn();
    // With no tick before the end, this decode is the first pass over the old stream's tail, held
    // at the gate.
    ASSERT_EQ(package.decodes.size(), 1);
    startStream(PreviewTier::classic);
    // The processing state now belongs to the new stream, and the old end must not clear it.
    EXPECT_TRUE(engine().isProcessing());
    package.answer = [](const Package::Decode&) { return Package::text("old tail"); };
    package.decodeGate.open();
    turn();
    turn();
    EXPECT_TRUE(outcomes.isEmpty());
    // The old end neither calls its completion nor runs its remaining passes once its first decode
    // answers.
    EXPECT_EQ(package.decodes.size(), 1);
}

TEST_F(WhisperStreamingTest, TakesWithoutTextEndEmpty)
{
    // No audio at all.
    startStream(PreviewTier::balanced);
    auto result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ((*result)->outputText, "");
    EXPECT_EQ((*result)->originalText, "");
    // An absent prefix means that there was no audio to work on. A take that was decoded without
    // any committed segment has an empty string instead, as the last case below shows.
    EXPECT_EQ((*result)->committedPrefix, std::nullopt);
    EXPECT_FALSE(engine().isProcessing());

    // A tail of invented text only.
    startStream(PreviewTier::balanced);
    feed(1);
    package.answer = [](const Package::Decode&) { return Package::text("Bye"); };
    result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    // Audio was decoded here, but all passes gave invented text. The result is an empty success,
    // not an error.
    EXPECT_EQ((*result)->outputText, "");
    EXPECT_EQ(engine().currentText(), "");

    // A tail with words and no segment: the committed prefix is present and empty.
    startStream(PreviewTier::balanced);
    feed(1);
    package.answer = [](const Package::Decode&) { return Package::text("Good morning"); };
    result = endStream();
    ASSERT_TRUE(result && result->hasValue());
    EXPECT_EQ((*result)->outputText, "Good morning");
    EXPECT_EQ((*result)->committedPrefix, "");
}

} // namespace
