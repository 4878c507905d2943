#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include "support/SynthesizedSpeech.h"
#include "support/WaitUntil.h"

#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kPhrase = QStringLiteral("please send the quarterly report to the finance team before friday");

struct Outcome
{
    QStringList partials;
    std::optional<Expected<SystemSpeechRecognizer::Result>> last;
    int calls = 0;

    SystemSpeechRecognizer::ResultHandler handler()
    {
        return [this](Expected<SystemSpeechRecognizer::Result> result) {
            ++calls;
            if (result.hasValue() && !result->isFinal)
                partials << result->text;
            else
                last = result;
        };
    }
};

// Appends mono `samples` to `task` in blocks of the size capture hands over.
void appendInBlocks(SystemSpeechRecognizer::LiveTask& task, const std::vector<float>& samples)
{
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const std::size_t end = std::min(samples.size(), at + 1024);
        std::vector<std::int16_t> block;
        for (std::size_t i = at; i < end; ++i)
            block.push_back(std::int16_t(std::clamp(samples[i], -1.0f, 0.99996f) * 32768.0f));
        task.appendAudio({ block });
    }
}

// The final text of one recognition, or a note of what went wrong.
QString finalText(Outcome& outcome)
{
    if (!waitUntil([&] { return outcome.last.has_value(); }))
        return QStringLiteral("(no final result)");
    return outcome.last->hasValue() ? outcome.last->value().text : QStringLiteral("(failed)");
}

QString fileTake(PocketSphinxRecognizer& recognizer, const QString& path)
{
    Outcome outcome;
    recognizer.recognizeFile(path, outcome.handler());
    return finalText(outcome);
}

} // namespace

TEST(PocketSphinxRecognizerTest, RecognisesMostWordsOfAFileAtAnyRateAndChannelCount)
{
    QTemporaryDir dir;
    PocketSphinxRecognizer recognizer;
    ASSERT_TRUE(recognizer.isAvailable());
    struct Case
    {
        int rate;
        int channels;
        const char* name;
    };
    for (const Case& c : { Case { 16000, 1, "a.wav" }, Case { 44100, 2, "b.caf" } }) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(SynthesizedSpeech::writeFile(kPhrase, path, c.rate, c.channels));
        Outcome outcome;
        recognizer.recognizeFile(path, outcome.handler());
        ASSERT_TRUE(waitUntil([&] { return outcome.last.has_value(); }));
        ASSERT_TRUE(outcome.last->hasValue());
        EXPECT_TRUE(outcome.last->value().isFinal);
        EXPECT_TRUE(outcome.partials.isEmpty());
        EXPECT_GE(SynthesizedSpeech::wordsRecognised(kPhrase, outcome.last->value().text), 0.7)
            << qPrintable(outcome.last->value().text);
    }
}

TEST(PocketSphinxRecognizerTest, LiveAudioGivesPartialHypothesesThenTheFinalText)
{
    QTemporaryDir dir;
    const std::vector<float> samples = SynthesizedSpeech::samples(kPhrase, dir.path(), 48000, 1);
    ASSERT_FALSE(samples.empty());
    PocketSphinxRecognizer recognizer;
    Outcome outcome;
    auto task = recognizer.recognizeLive(48000, 1, true, outcome.handler());
    ASSERT_TRUE(task);
    appendInBlocks(*task, samples);
    ASSERT_TRUE(waitUntil([&] { return !outcome.partials.isEmpty(); }));
    task->endAudio();
    ASSERT_TRUE(waitUntil([&] { return outcome.last.has_value(); }));
    ASSERT_TRUE(outcome.last->hasValue());
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(kPhrase, outcome.last->value().text), 0.7)
        << qPrintable(outcome.last->value().text);
}

TEST(PocketSphinxRecognizerTest, TheFirstTakeAfterAStartHearsTheSameWordsAsTheThird)
{
    // In the plain voice, which the model hears well only once the decoder's cepstral mean fits it.
    // File and live audio each have a decoder of their own, made by their first recognition.
    QTemporaryDir dir;
    const QString sentence = QStringLiteral("the quick brown fox jumps over the lazy dog");
    const QString path = dir.filePath(QStringLiteral("fox.wav"));
    ASSERT_TRUE(SynthesizedSpeech::writeFile(sentence, path, 16000, 1, SynthesizedSpeech::kPlainVoice));
    const std::vector<float> spoken
        = SynthesizedSpeech::samples(sentence, dir.path(), 48000, 1, SynthesizedSpeech::kPlainVoice);
    ASSERT_FALSE(spoken.empty());

    PocketSphinxRecognizer recognizer;
    QStringList fromFile;
    QStringList fromLive;
    for (int take = 0; take < 3; ++take) {
        fromFile << fileTake(recognizer, path);
        Outcome live;
        auto task = recognizer.recognizeLive(48000, 1, true, live.handler());
        ASSERT_TRUE(task);
        appendInBlocks(*task, spoken);
        task->endAudio();
        fromLive << finalText(live);
    }
    for (const QStringList& takes : { fromFile, fromLive }) {
        EXPECT_EQ(takes[0], takes[2]);
        EXPECT_GE(SynthesizedSpeech::wordsRecognised(sentence, takes[0]), 0.5) << qPrintable(takes[0]);
    }
}

TEST(PocketSphinxRecognizerTest, AShortTakeRightAfterALongOneGetsItsOwnFinalText)
{
    QTemporaryDir dir;
    const QString longSentences
        = kPhrase + QStringLiteral(" and tell them the meeting moves to the large room on the second floor at ten");
    const QString shortSentence = QStringLiteral("thank you very much");
    const std::vector<float> longTake = SynthesizedSpeech::samples(longSentences, dir.path(), 48000, 1);
    const std::vector<float> shortTake = SynthesizedSpeech::samples(shortSentence, dir.path(), 48000, 1);
    ASSERT_FALSE(longTake.empty());
    ASSERT_FALSE(shortTake.empty());

    PocketSphinxRecognizer recognizer;
    Outcome first;
    Outcome second;
    // The short take is queued at once behind the long one on the live decoder, as when the next
    // dictation starts the moment the last one stops.
    auto longTask = recognizer.recognizeLive(48000, 1, true, first.handler());
    auto shortTask = recognizer.recognizeLive(48000, 1, true, second.handler());
    ASSERT_TRUE(longTask && shortTask);
    appendInBlocks(*longTask, longTake);
    longTask->endAudio();
    appendInBlocks(*shortTask, shortTake);
    shortTask->endAudio();
    const QString longText = finalText(first);
    const QString shortText = finalText(second);
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(longSentences, longText), 0.7) << qPrintable(longText);
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(shortSentence, shortText), 0.75) << qPrintable(shortText);
    // Nothing of the long take's sound or words reaches the short one.
    EXPECT_LE(shortText.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 6) << qPrintable(shortText);
}

TEST(PocketSphinxRecognizerTest, ReportsUnreadableFilesAndAMissingModel)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.caf"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();

    PocketSphinxRecognizer recognizer;
    Outcome unreadable;
    recognizer.recognizeFile(junk, unreadable.handler());
    ASSERT_TRUE(waitUntil([&] { return unreadable.last.has_value(); }));
    ASSERT_FALSE(unreadable.last->hasValue());
    EXPECT_EQ(unreadable.last->error().code, SystemSpeechRecognizer::kAudioUnreadable);

    PocketSphinxRecognizer missing(dir.filePath(QStringLiteral("no-model")));
    EXPECT_FALSE(missing.isAvailable());
    Outcome noModel;
    missing.recognizeFile(junk, noModel.handler());
    ASSERT_TRUE(waitUntil([&] { return noModel.last.has_value(); }));
    ASSERT_FALSE(noModel.last->hasValue());
    EXPECT_EQ(noModel.last->error().code, SystemSpeechRecognizer::kModelUnavailable);
}

TEST(PocketSphinxRecognizerTest, ACancelledRecognitionNeverCallsItsHandler)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(SynthesizedSpeech::writeFile(kPhrase, path));
    PocketSphinxRecognizer recognizer;
    Outcome cancelled;
    Outcome after;
    recognizer.recognizeFile(path, cancelled.handler())->cancel();
    auto live = recognizer.recognizeLive(16000, 1, true, cancelled.handler());
    live->appendAudio({ std::vector<std::int16_t>(16000, 0) });
    live->endAudio();
    live->cancel();
    // Each lane decodes in order, so once the later recognitions end the cancelled ones are long done.
    recognizer.recognizeFile(path, after.handler());
    auto laterLive = recognizer.recognizeLive(16000, 1, false, after.handler());
    laterLive->endAudio();
    ASSERT_TRUE(waitUntil([&] { return after.calls == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled.calls, 0);
}

TEST(PocketSphinxRecognizerTest, ARecognizerThatIsGoneCallsNoHandlerWithAResultAlreadyOnItsWay)
{
    // The file is a pipe, so the test knows when the decode has begun: its writer can open only once
    // the recognizer reads. The recognizer is then destroyed while the decode it waits for queues
    // its result for the main thread.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("audio.pipe"));
    const QByteArray pipe = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    auto recognizer = std::make_unique<PocketSphinxRecognizer>();
    ASSERT_TRUE(recognizer->isAvailable());
    // However the test ends, the recognizer's read ends too: it meets the pipe's end, or no pipe.
    const auto releasePipe = qScopeGuard([&pipe] {
        const int descriptor = ::open(pipe.constData(), O_RDWR | O_NONBLOCK);
        ::unlink(pipe.constData());
        if (descriptor >= 0)
            ::close(descriptor);
    });
    auto calls = std::make_shared<int>(0);
    recognizer->recognizeFile(path, [calls](auto) { ++*calls; });
    int writer = -1;
    ASSERT_TRUE(waitUntil([&] { return (writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    EXPECT_EQ(::write(writer, "not audio", 9), 9);
    ::close(writer);
    recognizer.reset();

    // Results reach the main thread in order: once this marker arrived, a result would have too.
    auto marker = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [marker] { *marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([marker] { return *marker; }));
    EXPECT_EQ(*calls, 0);
}

TEST(PocketSphinxRecognizerTest, RefusesLiveAudioItCannotConvert)
{
    PocketSphinxRecognizer recognizer;
    Outcome none;
    for (double rate : { 0.0, -16000.0, std::nan(""), HUGE_VAL, 1.0, 0.001 })
        EXPECT_FALSE(recognizer.recognizeLive(rate, 1, true, none.handler())) << rate;
    EXPECT_FALSE(recognizer.recognizeLive(16000, 0, true, none.handler()));

    // A block whose channels differ in length is dropped whole, not read past its shorter channel.
    Outcome outcome;
    auto task = recognizer.recognizeLive(16000, 2, false, outcome.handler());
    ASSERT_TRUE(task);
    task->appendAudio({ std::vector<std::int16_t>(16000, 100), std::vector<std::int16_t>(10, 100) });
    task->appendAudio({ std::vector<std::int16_t>(1600, 0), std::vector<std::int16_t>(1600, 0) });
    task->endAudio();
    ASSERT_TRUE(waitUntil([&] { return outcome.last.has_value(); }));
    EXPECT_TRUE(outcome.last->hasValue());
    EXPECT_EQ(none.calls, 0);
}

TEST(PocketSphinxRecognizerTest, RecognizersLoadingAndDecodingAtOnceAllFinish)
{
    // Every lane loads its decoder on its own thread while the others decode; the decoder library's
    // log is process-wide, so no lane may reopen or close it under another.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(SynthesizedSpeech::writeFile(kPhrase, path));
    constexpr int kRecognizers = 4;
    std::vector<std::unique_ptr<PocketSphinxRecognizer>> recognizers;
    std::vector<std::shared_ptr<SystemSpeechRecognizer::LiveTask>> live;
    std::vector<Outcome> outcomes(2 * kRecognizers);
    for (int i = 0; i < kRecognizers; ++i) {
        auto& recognizer = recognizers.emplace_back(std::make_unique<PocketSphinxRecognizer>());
        recognizer->recognizeFile(path, outcomes[2 * i].handler());
        auto task = live.emplace_back(recognizer->recognizeLive(16000, 1, false, outcomes[2 * i + 1].handler()));
        task->appendAudio({ std::vector<std::int16_t>(16000, 0) });
        task->endAudio();
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.last; }); }));
    for (const Outcome& outcome : outcomes)
        EXPECT_TRUE(outcome.last->hasValue());
}

TEST(MonoResamplerTest, KeepsATonesLevelAndLengthAcrossBlocks)
{
    // A 440 Hz tone at 48 kHz stereo, given in uneven blocks.
    const int frames = 48000;
    std::vector<float> interleaved(frames * 2);
    for (int i = 0; i < frames; ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 440 * i / 48000.0));
    MonoResampler resampler(48000, 2);
    std::vector<std::int16_t> out;
    for (int at = 0; at < frames; at += 1000)
        resampler.process(interleaved.data() + 2 * at, std::size_t(std::min(1000, frames - at)), out);
    EXPECT_NEAR(double(out.size()), 16000.0, 2.0);
    double energy = 0;
    for (std::size_t i = 1000; i < out.size(); ++i)
        energy += (out[i] / 32768.0) * (out[i] / 32768.0);
    const double rms = std::sqrt(energy / double(out.size() - 1000));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
}
