/*
 * Checks the sherpa-onnx speech backend in two parts: what happens when its library or model can't
 * be used, and whether voice activity detection finds speech in generated audio. The failure tests
 * follow one error message from the library loader through the package, or its unavailable
 * replacement, to the engine that reports it. The detection tests build a sample list from quiet
 * noise and synthesized sentences, note where each sentence lies, then compare the detected spans
 * with those places. An engine has to be prepared before it is asked for spans.
 */
#include "platform/sherpa/SherpaAudioMLPackage.h"
#include "platform/sherpa/SherpaOnnxLibrary.h"
#include "services/audio/FluidVADEngine.h"
#include "services/recognition/PackageFileEngines.h"
#include "services/recognition/PackageParakeetEngine.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/SynthesizedSpeech.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr int kRate = 16000;

// Returns null after recording a failure, so callers must assert on the result before using it.
// The check inside is an EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value.
std::unique_ptr<SherpaAudioMLPackage> realPackage()
{
    Expected<std::unique_ptr<SherpaAudioMLPackage>> package
        = SherpaAudioMLPackage::create(SherpaAudioMLPackage::defaultLocations(), nullptr);
    EXPECT_TRUE(package) << qPrintable(package.error().message);
    return package ? std::move(*package) : nullptr;
}

// Quiet room noise, well below speech.
void appendSilence(QList<float>& samples, double seconds, std::mt19937& noise)
{
    std::normal_distribution<float> level(0.0f, 0.002f);
    // The count is cut to whole samples: 2.0 s gives 32000. The generator is taken by reference,
    // so later stretches continue its sequence instead of repeating the same noise.
    for (int i = 0; i < int(seconds * kRate); ++i)
        samples << level(noise);
}

} // namespace

TEST(SherpaOnnxLibraryTest, RefusesWhatIsNotThePinnedLibrary)
{
    struct Case
    {
        QString path;
        const char* expected;
    };
    // Three different stages of loading fail here: the file is absent, the file exists but is no
    // shared library, and the library opens but reports another version.
    const Case cases[] = {
        { QStringLiteral("/nonexistent/libsherpa-onnx-c-api.so"), "is not installed" },
        { QStringLiteral(SAYLOREN_BINARY_DIR "/CMakeCache.txt"), "could not be loaded" },
        { QStringLiteral(SAYLOREN_OTHER_SHERPA_VERSION), "is version 1.12.0; this build needs version 1.13.8" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        const auto library = SherpaOnnxLibrary::load(c.path);
        ASSERT_FALSE(library);
        EXPECT_TRUE(library.error().message.contains(QLatin1String(c.expected))) << qPrintable(library.error().message);

        // The package is not made; the one that takes its place says why.
        const auto package = SherpaAudioMLPackage::create({ c.path, {} }, nullptr);
        ASSERT_FALSE(package);
        UnavailableAudioMLPackage unavailable(package.error().message);
        FluidVADEngine engine(unavailable);
        const auto prepared = await(engine.prepare());
        ASSERT_FALSE(prepared);
        EXPECT_TRUE(prepared.error().description().startsWith(UnavailableAudioMLPackage::unavailableMessage()));
        EXPECT_TRUE(prepared.error().description().contains(QLatin1String(c.expected)));

        // A package that opens the library on first use fails that use alike, and knows why after it.
        const auto onFirstUse = SherpaAudioMLPackage::createOpeningOnFirstUse({ c.path, {} }, nullptr);
        // Creating this package succeeded despite the bad path, as the result is dereferenced
        // without a check. The failure first shows when the engine is prepared.
        FluidVADEngine lateEngine(*onFirstUse);
        const auto late = await(lateEngine.prepare());
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error().description(), prepared.error().description());
        EXPECT_EQ(onFirstUse->unavailableReason(), std::optional(prepared.error().description()));
    }
}

TEST(SherpaOnnxLibraryTest, LoadsThePinnedLibrary)
{
    const auto library = SherpaOnnxLibrary::load(SherpaAudioMLPackage::defaultLocations().library);
    ASSERT_TRUE(library) << qPrintable(library.error().message);
    EXPECT_EQ((*library)->version(), "1.13.8");
}

TEST(SherpaVoiceActivityTest, FindsTheSpokenStretchesAndNothingInSilence)
{
    QTemporaryDir dir;
    const std::vector<float> first = SynthesizedSpeech::samples(
        QStringLiteral("please send the quarterly report to the finance team"), dir.path(), kRate, 1);
    const std::vector<float> second
        = SynthesizedSpeech::samples(QStringLiteral("and book a room for friday"), dir.path(), kRate, 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 noise(7);
    QList<float> samples;
    appendSilence(samples, 1.0, noise);
    // Boundaries are taken from the number of samples so far, since the length of the synthesized
    // speech isn't known beforehand. Here 16000 samples of noise put the first sentence at 1.0 s.
    const double firstStart = double(samples.size()) / kRate;
    samples.append(QList<float>(first.begin(), first.end()));
    const double firstEnd = double(samples.size()) / kRate;
    appendSilence(samples, 2.0, noise);
    const double secondStart = double(samples.size()) / kRate;
    samples.append(QList<float>(second.begin(), second.end()));
    const double secondEnd = double(samples.size()) / kRate;
    appendSilence(samples, 1.5, noise);

    std::unique_ptr<SherpaAudioMLPackage> package = realPackage();
    ASSERT_TRUE(package);
    FluidVADEngine engine(*package);
    const auto prepared = await(engine.prepare());
    ASSERT_TRUE(prepared) << qPrintable(prepared.error().description());
    ASSERT_TRUE(engine.isReady());

    // Twice: the detector starts afresh for every window.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto spans = await(engine.speechSpans(samples));
        ASSERT_TRUE(spans) << qPrintable(spans.error().description());
        ASSERT_EQ(spans->size(), 2);
        // Each span lies on its sentence and covers most of it: flite leaves a little quiet at both
        // ends, and the model may hear the first word late.
        const double regions[2][2] = { { firstStart, firstEnd }, { secondStart, secondEnd } };
        for (int i = 0; i < 2; ++i) {
            // Spans are given in sample indices, so a start of 24000 means 1.5 s.
            const double start = double(spans->at(i).start) / kRate;
            const double end = double(spans->at(i).end) / kRate;
            // With the first sentence at 1.0 s, a span may start at 0.9 s but no earlier; the end
            // may run 0.3 s over. The length check below stops a tiny span inside the sentence
            // from passing: a 3 s sentence needs at least 2.1 s.
            EXPECT_GE(start, regions[i][0] - 0.1) << i;
            EXPECT_LE(end, regions[i][1] + 0.3) << i;
            EXPECT_GE(end - start, 0.7 * (regions[i][1] - regions[i][0])) << i;
        }
    }

    QList<float> silence;
    appendSilence(silence, 4.0, noise);
    const auto none = await(engine.speechSpans(silence));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    // Digital silence is a separate case from faint noise: the samples are exactly zero, and this
    // too must give an empty result rather than an error.
    const auto zeros = await(engine.speechSpans(QList<float>(kRate * 2, 0.0f)));
    ASSERT_TRUE(zeros);
    EXPECT_TRUE(zeros->isEmpty());
}

TEST(SherpaVoiceActivityTest, PaddingWidensSpeechAndJoinsWhatItMakesOverlap)
{
    QTemporaryDir dir;
    const std::vector<float> word = SynthesizedSpeech::samples(QStringLiteral("hello there"), dir.path(), kRate, 1);
    ASSERT_FALSE(word.empty());
    std::mt19937 noise(3);
    QList<float> samples;
    // The lengths matter to the padding below: 0.1 s of quiet at the outer ends and 0.5 s between
    // the words.
    appendSilence(samples, 0.1, noise);
    samples.append(QList<float>(word.begin(), word.end()));
    appendSilence(samples, 0.5, noise);
    samples.append(QList<float>(word.begin(), word.end()));
    appendSilence(samples, 0.1, noise);
    const double total = double(samples.size()) / kRate;

    std::unique_ptr<SherpaAudioMLPackage> package = realPackage();
    ASSERT_TRUE(package);
    // The manager is used without the engine because this test has to set the segmentation config
    // itself.
    const auto manager = await(package->makeVoiceActivityManager({}, {}));
    ASSERT_TRUE(manager) << qPrintable(manager.error().message);
    ASSERT_TRUE((*manager)->isModelLoaded());

    AudioMLPackage::SegmentationConfig config;
    const auto plain = await((*manager)->segmentSpeech(samples, config));
    ASSERT_TRUE(plain);
    // Two separate segments without padding are the precondition: if the words were already joined
    // here, the single segment below would prove nothing about padding.
    ASSERT_EQ(plain->size(), 2);

    // Half a second of padding on each side closes the gap and reaches past both ends of the window,
    // where it stops.
    config.speechPadding = 0.5;
    const auto padded = await((*manager)->segmentSpeech(samples, config));
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->size(), 1);
    // Padding of 0.5 s exceeds the 0.1 s of quiet before the first word, so the start would fall
    // below zero and is held at 0. The end is held at the total length in the same way, and the
    // two paddings together cover the 0.5 s gap.
    EXPECT_DOUBLE_EQ(padded->at(0).startTime, 0.0);
    EXPECT_DOUBLE_EQ(padded->at(0).endTime, total);
}

TEST(SherpaVoiceActivityTest, MissingModelIsReportedWhenTheManagerIsMade)
{
    // Only the model path is replaced. The library stays the real one, so the package is still
    // created and the error has to come from preparing the engine.
    SherpaAudioMLPackage::Locations locations = SherpaAudioMLPackage::defaultLocations();
    locations.sileroModel = QStringLiteral("/nonexistent/silero_vad_v5.onnx");
    auto package = SherpaAudioMLPackage::create(locations, nullptr);
    ASSERT_TRUE(package);
    FluidVADEngine engine(**package);
    const auto prepared = await(engine.prepare());
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().description().contains(QLatin1String("/nonexistent/silero_vad_v5.onnx")));
    EXPECT_FALSE(engine.isReady());
}

TEST(SherpaOnnxLibraryTest, WithoutTheLibraryEveryOnDeviceEngineSaysWhy)
{
    const auto package
        = SherpaAudioMLPackage::create({ QStringLiteral("/nonexistent/libsherpa-onnx-c-api.so"), {} }, nullptr);
    ASSERT_FALSE(package);
    UnavailableAudioMLPackage unavailable(package.error().message);
    const QString why = QStringLiteral("The sherpa-onnx library is not installed");

    PackageParakeetEngine parakeet(unavailable);
    PackageSenseVoiceEngine senseVoice(unavailable);
    PackageParaformerEngine paraformer(unavailable);
    struct Case
    {
        // Points at one of the engines above, which outlive the loop; the case doesn't own it.
        LocalBatchEngine* engine;
        const char* modelId;
    };
    for (const Case& c : { Case { &parakeet, "parakeet-tdt-0.6b-v3" }, Case { &senseVoice, "sensevoice-small" },
             Case { &paraformer, "paraformer-large-zh" } }) {
        SCOPED_TRACE(c.modelId);
        AIModel model;
        model.id = QString::fromLatin1(c.modelId);
        model.name = model.id;
        const Expected<void> prepared = await(c.engine->prepareModel(model));
        ASSERT_FALSE(prepared);
        // The three engines have to pass on the package's own reason, so a user sees why the model
        // can't be prepared and not just that it failed.
        EXPECT_TRUE(prepared.error().message.contains(why)) << qPrintable(prepared.error().message);
        EXPECT_FALSE(c.engine->isAvailable());
    }
}
