/*
 * Drives the engine from recorded bytes to a reported outcome, with a fake decoder package and a
 * settable speech detector. A test sets up settings, spans and answers first, then starts a job
 * whose callback appends to outcomes, and runs turn() so that the queued work can go on. The fake
 * keeps the samples and options of its decodes for checking, and its gate holds a decode open
 * while a test looks at the busy state. The last tests call the audio conversion helpers directly,
 * without the engine.
 */
#include "WhisperFixture.h"
#include "platform/AudioFile.h"
#include "services/recognition/WhisperAudio.h"
#include "support/QtWarnings.h"

#include <QFile>
#include <fcntl.h>

namespace {

using Case = WhisperError::Case;

class WhisperTranscriptionTest : public WhisperFixture
{
protected:
    // A recording as the capture stores it: a float CAF of a tone.
    QByteArray recording(double seconds, double rate = 16000.0, int channels = 1, float level = 0.3f)
    {
        const QString path = env.path(QStringLiteral("take.caf"));
        // The open call below has no O_TRUNC, so without this the end of a longer earlier take
        // would stay behind a shorter new one.
        QFile::remove(path);
        auto writer = AudioFileWriter::open(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600),
            AudioFileWriter::Kind::cafFloat32, rate, channels);
        EXPECT_TRUE(writer);
        // Zero seconds gives a closed file without frames, which the failure test needs.
        if (seconds > 0) {
            EXPECT_TRUE(writer->write(toneBuffer(seconds, level, rate, channels)));
        }
        EXPECT_TRUE(writer->close());
        return readWholeFile(path);
    }
    // Runs one job to its end and returns its outcome. Earlier outcomes are cleared, so a test
    // must not count on them afterwards, and answers and spans have to be set before the call. If
    // no outcome arrives, a default error is returned instead of reading from an empty list.
    WhisperOutcome transcribeNow(const QByteArray& audio)
    {
        outcomes.clear();
        engine().transcribe(audio, collect());
        turn();
        EXPECT_EQ(outcomes.size(), 1);
        return outcomes.isEmpty() ? WhisperOutcome(unexpected(WhisperError())) : outcomes.first();
    }
    static QStringList privateRecordings()
    {
        // An empty list after a job means that its temporary copy of the recording has been
        // removed.
        return QDir(PrivateFiles::directory()).entryList({ QStringLiteral("decode-*") }, QDir::Files);
    }
};

TEST_F(WhisperTranscriptionTest, RefusalsComeAtOnce)
{
    // There is no turn() before the check, so the callback has to run inside the call. No model is
    // loaded either, yet the error is noAudioData: the empty recording is checked before the
    // model.
    engine().transcribe(QByteArray(), collect());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.last().error().kind(), Case::noAudioData);
    engine().transcribe(recording(1.0), collect());
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.last().error().kind(), Case::modelNotLoaded);
    EXPECT_FALSE(engine().isProcessing());

    // Missing files: not found, and nothing is decoded.
    engine().loadModelAndTranscribe(whisperModel("whisper-base", std::nullopt), recording(1.0), collect());
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes.last().error().kind(), Case::modelNotFound);
    EXPECT_TRUE(package.decodes.isEmpty());
}

TEST_F(WhisperTranscriptionTest, RecordingIsConvertedDecodedAndReported)
{
    settings().setPreferredLanguage(QStringLiteral("de-DE"));
    // The brackets show where corrections apply: once to the joined text. Correcting piece by
    // piece would give "[Guten] [Tag]".
    corrections = [](const QString& text) { return "[" + text + "]"; };
    // The empty recording fails, but the model stays loaded, and the plain transcribe() further
    // down relies on that.
    engine().loadModelAndTranscribe(whisperModel("whisper-base", modelFolder()), QByteArray(), collect());
    turn();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.first().error().kind(), Case::noAudioData);
    // Drops the calls made so far, so that the list compared below holds those of one
    // transcription.
    monitor.calls.clear();
    package.answers << FakeWhisperPackage::Answer(
        QList<WhisperPackage::Result> { FakeWhisperPackage::result(" Guten  ", "de"),
            FakeWhisperPackage::result("\n", "de"), FakeWhisperPackage::result("Tag", "de") });

    const QByteArray audio = recording(2.0, 48000.0, 2);
    package.decodeGate.closed = true;
    engine().transcribe(audio, collect());
    // The engine is busy as soon as the call returns, before any turn has run, and shows no text
    // yet.
    EXPECT_TRUE(engine().isProcessing());
    EXPECT_EQ(engine().currentText(), QString());
    package.decodeGate.open();
    turn();
    ASSERT_EQ(outcomes.size(), 2);
    ASSERT_TRUE(outcomes.last().hasValue()) << qPrintable(outcomes.last().error().description());
    const WhisperTranscriptionResult& result = outcomes.last().value();
    // The pieces " Guten  ", "\n" and "Tag" are trimmed, the blank one is dropped and the rest
    // joined with one space.
    EXPECT_EQ(result.outputText, "[Guten Tag]");
    EXPECT_EQ(result.originalText, "[Guten Tag]");
    EXPECT_EQ(result.detectedLanguage, "de");
    EXPECT_EQ(result.translatedText, std::nullopt);
    EXPECT_EQ(result.agreementWords, std::nullopt);
    EXPECT_EQ(engine().currentText(), "[Guten Tag]");
    EXPECT_FALSE(engine().isProcessing());

    // One window of the whole take at 16 kHz, decoded as a final decode in the preferred language.
    ASSERT_EQ(package.decodes.size(), 1);
    // 2 s at 48 kHz stereo become 2 × 16000 = 32000 mono samples; the tolerance leaves room for
    // the converter's edges.
    EXPECT_NEAR(package.decodes.first().samples.size(), 32000, 50);
    const WhisperPackage::DecodingOptions& options = package.decodes.first().options;
    // The setting "de-DE" reaches the decoder as the bare language code.
    EXPECT_EQ(options.language, "de");
    EXPECT_FALSE(options.detectLanguage);
    EXPECT_EQ(options.temperatureFallbackCount, 5);
    EXPECT_FALSE(options.wordTimestamps);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_EQ(options.topK, 5);
    // The whole list is compared, so order matters too: conversion has to be completed before
    // transcription is marked as started. The first entry carries the size of the file's bytes,
    // not the number of samples.
    EXPECT_EQ(monitor.calls,
        QStringList({ QStringLiteral("PerformanceMonitor.markAudioConversionStarted(%1)").arg(audio.size()),
            "PerformanceMonitor.markAudioConversionCompleted",
            "PerformanceMonitor.markTranscriptionStarted(Whisper, whisper-base name)",
            "PerformanceMonitor.markTranscriptionCompleted(2)" }));
    // The recording was read through an owner-only file that is gone afterwards.
    EXPECT_TRUE(privateRecordings().isEmpty());
    EXPECT_TRUE(QDir::temp().entryList({ QStringLiteral("decode-*") }).isEmpty());
}

TEST_F(WhisperTranscriptionTest, FirstWindowDetectsTheLanguageTheOthersUseIt)
{
    loadReadyModel();
    settings().setAutoDetectLanguage(true);
    vadEnabled = true;
    // Speech at 0.5–1.5 s and 2.0–3.0 s of a 4 s take.
    spans = { { 8000, 24000 }, { 32000, 48000 } };
    package.answers << FakeWhisperPackage::text("Bonjour", "fr") << FakeWhisperPackage::text("", "fr");
    const WhisperOutcome result = transcribeNow(recording(4.0));
    ASSERT_TRUE(result.hasValue());
    // The second window answers with empty text, which adds neither a word nor a space.
    EXPECT_EQ(result->outputText, "Bonjour");
    ASSERT_EQ(package.decodes.size(), 2);
    // The span of 16000 samples is widened by 800 samples (0.05 s) on both sides.
    EXPECT_EQ(package.decodes[0].samples.size(), 16000 + 1600);
    // The first window is decoded with detection on; its answer "fr" then becomes the fixed
    // language of the second window, where detection is off.
    EXPECT_EQ(package.decodes[0].options.language, "en");
    EXPECT_TRUE(package.decodes[0].options.detectLanguage);
    EXPECT_EQ(package.decodes[1].options.language, "fr");
    EXPECT_FALSE(package.decodes[1].options.detectLanguage);
}

TEST_F(WhisperTranscriptionTest, ForeignWindowsAreTranslated)
{
    loadReadyModel();
    settings().setTranslateToEnglish(true);
    settings().setPreferredLanguage(QStringLiteral("de-DE"));
    vadEnabled = true;
    spans = { { 8000, 24000 }, { 32000, 48000 } };
    package.answers << FakeWhisperPackage::text("Guten Tag", "de") << FakeWhisperPackage::text("Good day", "en")
                    << FakeWhisperPackage::text("Hello there", "en");
    // Two windows use up three answers. The first comes back as "de" and is decoded again as a
    // translation before the second window starts; the second comes back as "en" and needs no
    // further pass.
    const WhisperOutcome result = transcribeNow(recording(4.0));
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(package.calls,
        QStringList({ "transcribe(17600 samples, transcribe)", "transcribe(17600 samples, translate)",
            "transcribe(17600 samples, transcribe)" }));
    const WhisperPackage::DecodingOptions& translation = package.decodes[1].options;
    EXPECT_EQ(translation.language, "de");
    EXPECT_TRUE(translation.detectLanguage);
    EXPECT_EQ(translation.temperatureFallbackCount, 5);
    // Detection is on whenever translation is wanted.
    EXPECT_TRUE(package.decodes[0].options.detectLanguage);
    // The output takes a window's translation where there is one and its original text otherwise,
    // while translatedText leaves out the window that was not translated.
    EXPECT_EQ(result->outputText, "Good day Hello there");
    EXPECT_EQ(result->originalText, "Guten Tag Hello there");
    EXPECT_EQ(result->translatedText, "Good day");
    EXPECT_EQ(result->detectedLanguage, "de");
}

TEST_F(WhisperTranscriptionTest, FailuresAreWrappedAndStopProcessing)
{
    loadReadyModel();
    // Silence only: no speech window.
    vadEnabled = true;
    spans = {};
    WhisperOutcome result = transcribeNow(recording(1.0, 16000.0, 1, 0.0f));
    EXPECT_EQ(result.error().kind(), Case::transcriptionFailed);
    // The wrapping error keeps the message of the cause, so the causes can be told apart although
    // the kind is the same.
    EXPECT_EQ(result.error().description(), "No audio was captured.");
    EXPECT_TRUE(package.decodes.isEmpty());

    // A file without frames.
    result = transcribeNow(recording(0.0));
    EXPECT_EQ(result.error().kind(), Case::transcriptionFailed);
    // The spans are still empty here, yet the message is not the one about missing speech: the
    // file is rejected before speech detection has a say.
    EXPECT_EQ(result.error().description(), "The recorded audio format couldn't be processed.");
    EXPECT_TRUE(privateRecordings().isEmpty());

    // Bytes that are no audio file; the answer still comes on a later turn.
    outcomes.clear();
    // Called directly rather than through transcribeNow(), because the moment between the call and
    // the next turn is what counts: unlike the early refusals, this error comes from the queued
    // work.
    engine().transcribe(QByteArray("not audio at all"), collect());
    EXPECT_TRUE(outcomes.isEmpty());
    turn();
    ASSERT_EQ(outcomes.size(), 1);
    result = outcomes.first();
    EXPECT_EQ(result.error().kind(), Case::transcriptionFailed);
    EXPECT_TRUE(privateRecordings().isEmpty());

    // A decode failure drops the windows decoded before.
    spans = { { 0, 16000 }, { 32000, 48000 } };
    package.answers << FakeWhisperPackage::text("first")
                    << FakeWhisperPackage::Answer(unexpected(Error("decoder crashed")));
    result = transcribeNow(recording(4.0));
    EXPECT_EQ(result.error().kind(), Case::transcriptionFailed);
    EXPECT_EQ(result.error().description(), "decoder crashed");
    EXPECT_FALSE(engine().isProcessing());
    // The first window had produced "first", but text is not published from a job that fails
    // later.
    EXPECT_EQ(engine().currentText(), QString());
    EXPECT_EQ(monitor.count("PerformanceMonitor.markTranscriptionCompleted(1)"), 0);
}

// Two recordings at once: each keeps its own detected language, and the engine is busy until both end.
TEST_F(WhisperTranscriptionTest, OverlappingTranscriptionsKeepTheirOwnLanguage)
{
    loadReadyModel();
    settings().setAutoDetectLanguage(true);
    vadEnabled = true;
    // The first recording has windows of 16800 and 17600 samples, the second one of 8800.
    spans = { { 0, 16000 }, { 32000, 48000 } };
    package.answer = [](const FakeWhisperPackage::Decode& decode) {
        // Answers are chosen by window size because the decodes of the two jobs interleave, and a
        // queue of answers would depend on their order. A span starting at 0 is widened at its end
        // alone: 16000 + 800 = 16800 and 8000 + 800 = 8800; the one in the middle gets 17600.
        switch (decode.samples.size()) {
        case 16800:
            return FakeWhisperPackage::text("Bonjour", "fr");
        case 17600:
            return FakeWhisperPackage::text("fin", "fr");
        default:
            return FakeWhisperPackage::text("Hello", "en");
        }
    };
    // The first recording's first window is still decoding while the second recording runs through.
    package.decodeGate.closed = true;
    package.holds = [](const FakeWhisperPackage::Decode& decode) { return decode.samples.size() == 16800; };
    engine().transcribe(recording(4.0), collect());
    turn();
    // The spans may change only after the turn above, when the first job has cut its windows and
    // its first decode is held.
    spans = { { 0, 8000 } };
    engine().transcribe(recording(4.0), collect());
    turn();
    // Outcomes are in order of completion, so the second recording comes first.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0]->outputText, "Hello");
    EXPECT_EQ(outcomes[0]->detectedLanguage, "en");
    EXPECT_TRUE(engine().isProcessing());

    package.decodeGate.open();
    turn();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[1]->outputText, "Bonjour fin");
    ASSERT_EQ(package.decodes.size(), 3);
    // The third decode is the second window of the first recording. It uses "fr" from its own
    // first window, although the other job has detected "en" in the meantime.
    EXPECT_EQ(package.decodes[2].options.language, "fr");
    EXPECT_FALSE(package.decodes[2].options.detectLanguage);
    EXPECT_FALSE(engine().isProcessing());
}

// A live take and a recording at once: the engine is busy until the last of them ends, however the
// take ends.
TEST_F(WhisperTranscriptionTest, BusyUntilEveryRunningJobEnds)
{
    loadReadyModel();
    engine().startStreamingTranscription(collect());
    package.decodeGate.closed = true;
    engine().transcribe(recording(1.0), collect());
    turn();
    ASSERT_EQ(package.decodesInFlight, 1);
    // The first reset ends the live take; the second finds none and must not end the recording's
    // share of the busy state.
    engine().resetStreamingSession();
    engine().resetStreamingSession();
    EXPECT_TRUE(engine().isProcessing());
    package.decodeGate.open();
    turn();
    // This is the recording's outcome; the take that was reset reports none.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(engine().isProcessing());

    // Ends without a running take release nothing that is not theirs.
    engine().startStreamingTranscription(collect());
    package.decodeGate.closed = true;
    engine().transcribe(recording(1.0), collect());
    turn();
    // Ending a take is answered while the recording's decode is still held, so the two do not wait
    // for each other.
    engine().endStreamingTranscription(collect());
    turn();
    ASSERT_EQ(outcomes.size(), 2);
    ASSERT_TRUE(outcomes.last().hasValue());
    engine().endStreamingTranscription(collect());
    engine().resetStreamingSession();
    turn();
    EXPECT_TRUE(engine().isProcessing());
    package.decodeGate.open();
    turn();
    EXPECT_FALSE(engine().isProcessing());
    // Had the surplus ends above been counted, the balance would be off now and a new job might
    // not show as busy.
    engine().transcribe(recording(1.0), collect());
    EXPECT_TRUE(engine().isProcessing());
    turn();
    EXPECT_FALSE(engine().isProcessing());
}

TEST_F(WhisperTranscriptionTest, SpeechWindowsFollowTheDetectedSpans)
{
    // 4 s at 16 kHz, so spans may lie anywhere in 0 to 64000.
    const QList<float> samples(4 * 16000, 0.1f);
    struct Row
    {
        const char* name;
        QList<SpeechSpan> spans;
        // No value means that no window is expected at all, which differs from an empty list.
        std::optional<QList<qsizetype>> windowSizes;
    };
    // 4800 samples (0.3 s) are too short for a window, 6400 (0.4 s) are enough and give 6400 +
    // 1600 = 8000. At the start of the take there is nothing to add in front: 8000 + 800. The
    // close spans become 15200 to 32800 and 32000 to 48800, sharing 800 samples.
    const QList<Row> rows {
        { "short span in the middle", { { 24000, 28800 } }, std::nullopt },
        { "0.4 s span", { { 24000, 30400 } }, QList<qsizetype> { 8000 } },
        { "span at the start", { { 0, 8000 } }, QList<qsizetype> { 8800 } },
        { "close spans overlap", { { 16000, 32000 }, { 32800, 48000 } }, QList<qsizetype> { 17600, 16800 } },
        { "no span", {}, std::nullopt },
    };
    vadEnabled = true;
    for (const Row& row : rows) {
        spans = row.spans;
        // Waits for the coroutine while the event loop runs, so windows can be checked without a
        // whole transcription.
        const auto windows = QCoro::waitFor(engine().speechWindows(samples, QStringLiteral("test")));
        std::optional<QList<qsizetype>> sizes;
        if (windows) {
            sizes.emplace();
            for (const QList<float>& window : *windows)
                sizes->append(window.size());
        }
        EXPECT_EQ(sizes, row.windowSizes) << row.name;
    }
    // The overlap of two close spans is in both windows of the joined samples.
    spans = { { 16000, 32000 }, { 32800, 48000 } };
    EXPECT_EQ(QCoro::waitFor(engine().joinedSpeechSamples(samples, QStringLiteral("test")))->size(), 17600 + 16800);

    // Switched off, or failing: everything, untrimmed; the failure is noted once.
    vadEnabled = false;
    EXPECT_EQ(QCoro::waitFor(engine().speechWindows(samples, QStringLiteral("test")))->first().size(), samples.size());
    vadEnabled = true;
    vadFailure = FluidVADError::modelUnavailable();
    EXPECT_FALSE(engine().didLogVADDecodeFailure());
    // A failing detector must not cost the user the take: the samples come back as one window, as
    // if detection were off.
    EXPECT_EQ(QCoro::waitFor(engine().speechWindows(samples, QStringLiteral("test")))->first().size(), samples.size());
    EXPECT_TRUE(engine().didLogVADDecodeFailure());
    // The detector still fails here, but the fallback makes no window out of an empty take.
    EXPECT_FALSE(QCoro::waitFor(engine().speechWindows({}, QStringLiteral("test"))).has_value());
}

TEST(WhisperAudioTest, ResamplingTo16kMono)
{
    // 48 kHz stereo: converted.
    const auto converted = WhisperAudio::resampleTo16kMono({ toneBuffer(1.0, 0.3f, 48000.0, 2) });
    ASSERT_TRUE(converted.hasValue());
    EXPECT_NEAR(converted->size(), 16000, 20);
    // A sine with a peak of 0.3 has an RMS of about 0.212. Adding two equal channels instead of
    // averaging them would give about 0.424.
    EXPECT_NEAR(WhisperAudio::rootMeanSquare(*converted), 0.3f / std::sqrt(2.0f), 0.01f);

    // Already 16 kHz mono: the frames exactly, empty buffers skipped.
    AudioBuffer first = toneBuffer(0.01);
    AudioBuffer empty;
    empty.format = { 16000.0, 1 };
    AudioBuffer second = toneBuffer(0.02, 0.5f);
    const auto copied = WhisperAudio::resampleTo16kMono({ empty, first, empty, second });
    ASSERT_TRUE(copied.hasValue());
    QList<float> expected(first.channels[0].begin(), first.channels[0].end());
    expected.append(QList<float>(second.channels[0].begin(), second.channels[0].end()));
    // Exact equality, since samples already in the target format are copied in order and not run
    // through a converter.
    EXPECT_EQ(*copied, expected);

    EXPECT_EQ(WhisperAudio::resampleTo16kMono({}).error().kind(), Case::noAudioData);
    // A list of buffers without frames counts as no audio, just like an empty list.
    EXPECT_EQ(WhisperAudio::resampleTo16kMono({ empty }).error().kind(), Case::noAudioData);
    AudioBuffer broken = toneBuffer(0.1);
    broken.format.sampleRate = 0.0;
    // Has to exist before the call below to catch the warning that the zero sample rate causes.
    ExpectQtWarning unavailable(QStringLiteral("Converter unavailable for .* -> 16kHz mono"));
    EXPECT_EQ(WhisperAudio::resampleTo16kMono({ broken }).error().kind(), Case::audioFormatError);
    EXPECT_EQ(unavailable.matched(), 1);
}

TEST(WhisperAudioTest, OtherRatesAndLayoutsComeOutAt16kMono)
{
    struct Row
    {
        double rate;
        int channels;
        double seconds;
    };
    // Up-sampling, an odd length, and 16 kHz that still needs mixing down.
    const QList<Row> rows { { 8000.0, 1, 0.5 }, { 44100.0, 1, 0.3331 }, { 16000.0, 2, 0.25 }, { 22050.0, 2, 0.001 } };
    for (const Row& row : rows) {
        const AudioBuffer buffer = toneBuffer(row.seconds, 0.3f, row.rate, row.channels);
        // Two buffers in a row show whether the conversion carries on across the seam; samples
        // lost or added at each buffer would soon exceed the tolerance of 2.
        QList<AudioBuffer> halves { buffer, buffer };
        const auto converted = WhisperAudio::resampleTo16kMono(halves);
        ASSERT_TRUE(converted.hasValue()) << row.rate;
        // Taken from the real frame count, because seconds times rate need not be whole: 44100 ×
        // 0.3331 is about 14689.7. The shortest row has about 22 frames per buffer and comes out
        // at about 32 samples.
        const double expected = 2.0 * double(buffer.frameLength()) * 16000.0 / row.rate;
        EXPECT_NEAR(double(converted->size()), expected, 2.0) << row.rate << " " << row.channels;
    }
}

TEST(WhisperAudioTest, TrailingBuffersCoverTheWindow)
{
    QList<AudioBuffer> buffers;
    for (int i = 0; i < 10; ++i)
        buffers << toneBuffer(1.0);
    EXPECT_EQ(WhisperAudio::trailingBuffers(buffers, 5.0).size(), 5);
    // Buffers are kept whole: four cover just 4.0 s, so 4.5 s needs a fifth. A list shorter than
    // the window is returned complete.
    EXPECT_EQ(WhisperAudio::trailingBuffers(buffers, 4.5).size(), 5);
    EXPECT_EQ(WhisperAudio::trailingBuffers(buffers.mid(0, 3), 5.0).size(), 3);
    EXPECT_TRUE(WhisperAudio::trailingBuffers({}, 5.0).isEmpty());
}

} // namespace
