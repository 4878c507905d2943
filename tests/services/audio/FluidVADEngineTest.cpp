/*
 * Drives FluidVADEngine against a scripted model package: preparation first, then the conversion
 * of speech segments in seconds to spans in samples. The fake records its calls and the options it
 * was given, so the tests see both the engine's result and whether the package was reached at all.
 * Its gate, failure and modelLoaded settings choose how creation ends. The last test uses
 * UnavailableAudioMLPackage in place of the fake.
 */
#include "services/audio/FluidVADEngine.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/fakes/FakeAudioMLPackage.h"

#include <gtest/gtest.h>

namespace {

// A preparation that runs on while the test goes on; its outcome lands in `outcome`.
QCoro::Task<> prepareInto(FluidVADEngine* engine, std::optional<Expected<void, FluidVADError>>* outcome)
{
    *outcome = co_await engine->prepare();
}

class FluidVADEngineTest : public testing::Test
{
protected:
    // A failed ASSERT leaves only this helper, so the calling test would carry on with an engine
    // that is not ready.
    void prepareEngine() { ASSERT_TRUE(await(engine.prepare())); }

    // Must stay above the engine, which is constructed with it.
    FakeAudioMLPackage package;
    FluidVADEngine engine { package };
};

} // namespace

TEST_F(FluidVADEngineTest, PreparationLoadsTheModelOnceAndReportsProgress)
{
    package.progressReports = { 0.0, 0.4 };
    QList<double> seen;
    int readyChanges = 0;
    QObject::connect(&engine, &FluidVADEngine::isReadyChanged, [&readyChanges] { ++readyChanges; });

    EXPECT_TRUE(await(engine.prepare([&seen](const AudioMLPackage::Progress& p) { seen << p.fractionCompleted; })));
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(readyChanges, 1);
    // The fake is scripted with 0.0 and 0.4 only; the closing 1.0 marks the successful end.
    EXPECT_EQ(seen, QList<double>({ 0.0, 0.4, 1.0 }));
    ASSERT_EQ(package.creationOptions.size(), 1);
    EXPECT_EQ(package.creationOptions[0].threshold, 0.5f);
    EXPECT_FALSE(package.creationOptions[0].debugMode);
    EXPECT_EQ(package.creationOptions[0].computeUnits, AudioMLPackage::ComputeUnits::all);

    // Ready: a later preparation returns at once, without the package and without progress.
    seen.clear();
    EXPECT_TRUE(await(engine.prepare([&seen](const AudioMLPackage::Progress& p) { seen << p.fractionCompleted; })));
    EXPECT_TRUE(seen.isEmpty());
    // Still one entry after two preparations, so the second did not create another manager.
    EXPECT_EQ(package.calls, QStringList({ "makeVoiceActivityManager(progress given)" }));
}

TEST_F(FluidVADEngineTest, SecondPreparationWhileOneRunsFailsAtOnce)
{
    package.creationGate.closed = true;
    std::optional<Expected<void, FluidVADError>> first;
    // A QCoro task starts running when it is called, so the first preparation is already held at
    // the closed gate when the next one is tried.
    QCoro::Task<> running = prepareInto(&engine, &first);

    const Expected<void, FluidVADError> second = await(engine.prepare());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), FluidVADError::preparationInProgress());
    EXPECT_FALSE(second.error().description().isEmpty());
    // The refused call must not finish or disturb the one in progress, which has no outcome until
    // the gate opens.
    EXPECT_FALSE(first.has_value());

    package.creationGate.open();
    // Waits for the first preparation to write its outcome; the checks below need it. A task
    // cannot be copied, hence the move.
    await(std::move(running));
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first);
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(package.count("makeVoiceActivityManager(progress none)"), 1);
}

TEST_F(FluidVADEngineTest, FailedPreparationLeavesTheEngineNotReadyAndCanBeTriedAgain)
{
    package.creationFailure = Error(QStringLiteral("download failed: host unreachable"));
    const Expected<void, FluidVADError> failed = await(engine.prepare());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), FluidVADError::Case::package);
    EXPECT_EQ(failed.error().description(), "download failed: host unreachable");
    EXPECT_FALSE(engine.isReady());

    // Created but without a loaded model.
    package.creationFailure.reset();
    package.modelLoaded = false;
    // The package reports no failure here, yet the manager has no loaded model. The engine has to
    // notice that itself and must not become ready.
    const Expected<void, FluidVADError> unloaded = await(engine.prepare());
    ASSERT_FALSE(unloaded);
    EXPECT_EQ(unloaded.error(), FluidVADError::modelUnavailable());
    EXPECT_FALSE(engine.isReady());
    EXPECT_EQ(await(engine.speechSpans(QList<float>(16000, 0.1f))).error(), FluidVADError::modelUnavailable());

    package.modelLoaded = true;
    EXPECT_TRUE(await(engine.prepare()));
    EXPECT_TRUE(engine.isReady());
    // Three preparations, three calls: a failed one is not remembered as done, and the speechSpans
    // call in between did not reach the package.
    EXPECT_EQ(package.calls.size(), 3);
}

TEST_F(FluidVADEngineTest, SpeechSpansNeedAReadyModelExceptForAnEmptyWindow)
{
    // The order matters: this runs before prepareEngine, so samples without a model give an error,
    // while an empty window gives an empty list both before and after preparation.
    EXPECT_EQ(await(engine.speechSpans(QList<float>(100, 0.0f))).error(), FluidVADError::modelUnavailable());
    EXPECT_EQ(await(engine.speechSpans({})).value(), QList<SpeechSpan>());
    prepareEngine();
    EXPECT_EQ(await(engine.speechSpans({})).value(), QList<SpeechSpan>());
    EXPECT_EQ(package.calls.filter("segmentSpeech").size(), 0);
}

TEST_F(FluidVADEngineTest, SegmentSecondsBecomeSpansOfTheWindow)
{
    prepareEngine();
    package.segments = {
        { 0.5, 1.0 }, { -0.2, 0.1 }, // starts before the window
        { 2.00009, 2.5 }, // truncated, not rounded
        { 2.9, 3.6 }, // runs past the end of the 3 s window
        { 3.2, 3.4 }, // lies wholly after it
        { 1.5, 1.5 }, // empty
    };
    // 48000 samples at 16000 per second make the 3 s window that the segments are cut to.
    const Expected<QList<SpeechSpan>, FluidVADError> spans = await(engine.speechSpans(QList<float>(48000, 0.0f)));
    ASSERT_TRUE(spans);
    // Seconds times 16000, truncated, then clamped to 0..48000: 2.00009 s is 32001.44 and becomes
    // 32001, -0.2 s becomes 0, and 3.6 s is 57600 and becomes 48000. The segment from 3.2 s and
    // the one of zero length leave no span. The rest keep the package's order, so the span
    // starting at 0 stays second.
    EXPECT_EQ(*spans, QList<SpeechSpan>({ { 8000, 16000 }, { 0, 1600 }, { 32001, 40000 }, { 46400, 48000 } }));
    EXPECT_EQ(package.calls.last(), "segmentSpeech(48000)");

    AudioMLPackage::SegmentationConfig expected;
    expected.minSpeechDuration = 0.25;
    expected.minSilenceDuration = 0.1;
    expected.maxSpeechDuration = 14.0;
    expected.speechPadding = 0.03;
    expected.silenceThresholdForSplit = 0.3f;
    expected.negativeThreshold = std::nullopt;
    expected.negativeThresholdOffset = 0.15f;
    expected.minSilenceAtMaxSpeech = 0.098;
    expected.useMaxPossibleSilenceAtMaxSpeech = true;
    // A list of exactly one config also shows that the window was segmented once.
    EXPECT_EQ(package.segmentationConfigs, QList<AudioMLPackage::SegmentationConfig>({ expected }));

    package.segmentationFailure = Error(QStringLiteral("inference failed"));
    const Expected<QList<SpeechSpan>, FluidVADError> failed = await(engine.speechSpans(QList<float>(16000, 0.0f)));
    ASSERT_FALSE(failed);
    // The package's error comes back wrapped but unchanged, and not as modelUnavailable, since the
    // engine is ready.
    EXPECT_EQ(failed.error(), FluidVADError::package(Error(QStringLiteral("inference failed"))));
}

TEST(UnavailableAudioMLPackageTest, SaysTheModelsAreNotAvailableHere)
{
    UnavailableAudioMLPackage package;
    const auto created = await(package.makeVoiceActivityManager({}, {}));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message, UnavailableAudioMLPackage::unavailableMessage());

    FluidVADEngine engine(package);
    // The engine passes the package's own text through, so the user-facing description is the same
    // as the package's message.
    const Expected<void, FluidVADError> prepared = await(engine.prepare());
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().description(), UnavailableAudioMLPackage::unavailableMessage());
    EXPECT_FALSE(engine.isReady());
}
