/*
 * Checks how the Whisper engine answers load requests and which progress, stage text and model
 * name it publishes meanwhile. Each test sends requests through `request`, which runs the event
 * loop and lets the callbacks append to `answers` and `kinds`. The scripted package's load gate
 * and the fake model manager's held download freeze the work midway, so that the state in between
 * can be read, and the fake clock drives the progress ticker. A gate has to be closed before the
 * request it should hold, because `request` already lets the load run as far as it can.
 */
#include "WhisperFixture.h"
#include "support/QtWarnings.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString outcomeText(const Expected<void, WhisperError>& result)
{
    return result.hasValue() ? QStringLiteral("success") : result.error().description();
}

class WhisperLoadingTest : public WhisperFixture
{
protected:
    // The tag names the request in its answer. Answers are appended as callbacks run, so their
    // order in the list is the order in which the engine replied, not the order of asking.
    void request(const AIModel& model, const QString& tag)
    {
        engine().loadModel(model, [this, tag](Expected<void, WhisperError> result) {
            answers << tag + QStringLiteral(": ") + outcomeText(result);
            kinds << (result.hasValue() ? std::nullopt : std::optional(result.error().kind()));
        });
        // After these turns a request that needs no held work has its answer, while one behind a
        // closed gate has none yet.
        turn();
    }
    QStringList answers;
    // Runs parallel to `answers`: a success adds an empty entry, so that the same index refers to
    // the same request in both lists.
    QList<std::optional<WhisperError::Case>> kinds;
};

TEST_F(WhisperLoadingTest, LoadShowsItsStagesAndTheTickerThenReady)
{
    package.loadGate.closed = true;
    const AIModel model = whisperModel(QStringLiteral("whisper-base"), modelFolder());
    request(model, QStringLiteral("own"));
    EXPECT_TRUE(engine().isLoading());
    EXPECT_EQ(engine().loadedModelName(), std::nullopt);
    // With the files already on disk the bar starts at 0.3, above the 0.15 to 0.55 that a download
    // uses.
    EXPECT_DOUBLE_EQ(engine().loadingProgress(), 0.3);
    EXPECT_EQ(engine().loadingStage(), "Loading model files...");
    ASSERT_EQ(package.loads.size(), 1);
    const WhisperPackage::PipelineOptions& options = package.loads.first();
    EXPECT_EQ(options.modelName, "whisper-base");
    EXPECT_EQ(options.modelFolder, modelFolder());
    EXPECT_EQ(options.downloadBase, env.path("WhisperModels"));
    EXPECT_EQ(options.audioEncoderCompute, WhisperPackage::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(options.textDecoderCompute, WhisperPackage::ComputeUnits::cpuAndGPU);
    EXPECT_TRUE(options.load);
    EXPECT_FALSE(options.prewarm);
    EXPECT_FALSE(options.download);

    // The ticker moves the bar along a slowing curve and names the seconds every ten.
    env.clock().advance(10000);
    // The readings fit 0.74 - 0.44 * e^(-t/30) with t in seconds: after 10 s that is 0.74 - 0.44 *
    // 0.7165 = 0.4247.
    EXPECT_NEAR(engine().loadingProgress(), 0.4247, 0.0001);
    EXPECT_EQ(engine().loadingStage(), QStringLiteral("Loading AI engine… 10s (first load is the slowest)"));
    env.clock().advance(50000);
    // Advances add up, so this is the value at 60 s: 0.74 - 0.44 * 0.1353 = 0.6805.
    EXPECT_NEAR(engine().loadingProgress(), 0.6805, 0.0001);
    env.clock().advance(600000);
    // After 660 s the curve has flattened out at 0.74, so a slow load cannot pass for a finished
    // one, which shows 1.0.
    EXPECT_NEAR(engine().loadingProgress(), 0.74, 1e-6);

    // Requests during the load wait: the same model shares its outcome, another model is told no.
    request(model, QStringLiteral("same"));
    request(whisperModel(QStringLiteral("whisper-small"), modelFolder("small")), QStringLiteral("other"));
    EXPECT_TRUE(answers.isEmpty());

    package.loadGate.open();
    turn();
    EXPECT_EQ(
        answers, QStringList({ "own: success", "same: success", "other: The transcription model isn't loaded yet." }));
    EXPECT_TRUE(engine().isAvailable());
    EXPECT_FALSE(engine().isLoading());
    EXPECT_EQ(engine().loadedModelName(), "whisper-base name");
    EXPECT_EQ(engine().currentModelID(), "whisper-base");
    EXPECT_DOUBLE_EQ(engine().loadingProgress(), 1.0);
    EXPECT_EQ(engine().loadingStage(), "Ready!");
    // The ticker has stopped: time leaves the finished load alone.
    env.clock().advance(10000);
    EXPECT_DOUBLE_EQ(engine().loadingProgress(), 1.0);

    // Loaded: asking again answers at once without loading.
    request(model, QStringLiteral("again"));
    EXPECT_EQ(answers.last(), "again: success");
    // The count still stands at one, so neither the shared request nor the repeated one reached
    // the package.
    EXPECT_EQ(package.loads.size(), 1);
}

TEST_F(WhisperLoadingTest, RequestsThatNeedNoLoad)
{
    // No folder for the model: not found at once, nothing published.
    request(whisperModel(QStringLiteral("whisper-base"), std::nullopt), QStringLiteral("missing"));
    EXPECT_EQ(kinds.last(), WhisperError::Case::modelNotFound);
    EXPECT_EQ(answers.last(), "missing: This model's files couldn't be found on disk.");
    EXPECT_EQ(engine().loadingStage(), QString());
    EXPECT_TRUE(package.loads.isEmpty());

    // Also clears the package's record of loads, so later checks see only what follows.
    loadReadyModel();
    // The loaded model is answered at once even while another load runs.
    package.loadGate.closed = true;
    request(whisperModel(QStringLiteral("whisper-small"), modelFolder("small")), QStringLiteral("small"));
    request(whisperModel(QStringLiteral("whisper-base"), modelFolder("whisper-base")), QStringLiteral("base"));
    // "base" is the last answer while "small" is still held at the gate, so the reply did not
    // queue behind the running load.
    EXPECT_EQ(answers.last(), "base: success");
    package.loadGate.open();
    // Lets the held load finish, so that the built-in request below does not meet a load in
    // progress.
    turn();

    // The built-in entry needs no files: Whisper is no longer the engine in use.
    AIModel builtIn;
    builtIn.id = QStringLiteral("apple-speech");
    builtIn.name = QStringLiteral("System Speech");
    builtIn.isBuiltIn = true;
    request(builtIn, QStringLiteral("built-in"));
    EXPECT_EQ(answers.last(), "built-in: success");
    EXPECT_FALSE(engine().isAvailable());
    EXPECT_EQ(engine().loadedModelName(), "System Speech");
    EXPECT_EQ(engine().currentModelID(), "apple-speech");
    // The pipeline survives the switch. `isAvailable` and `hasPipeline` therefore answer different
    // questions: the first turns false with the built-in entry, the second stays true.
    EXPECT_TRUE(engine().hasPipeline());
}

TEST_F(WhisperLoadingTest, FailedLoadKeepsTheEarlierModelUsable)
{
    loadReadyModel();
    package.loadFailure = Error(QStringLiteral("bad ggml file"));
    package.loadGate.closed = true;
    const AIModel small = whisperModel(QStringLiteral("whisper-small"), modelFolder("small"));
    request(small, QStringLiteral("small"));
    request(small, QStringLiteral("small again"));
    // This third model is asked for while "small" is loading. It gets the same "isn't loaded yet"
    // answer as in the successful case, not the error of a load that wasn't its own.
    request(whisperModel(QStringLiteral("whisper-tiny"), modelFolder("tiny")), QStringLiteral("tiny"));
    package.loadGate.open();
    turn();
    EXPECT_EQ(answers,
        QStringList({ "small: bad ggml file", "small again: bad ggml file",
            "tiny: The transcription model isn't loaded yet." }));
    EXPECT_EQ(kinds.first(), WhisperError::Case::modelLoadFailed);
    EXPECT_FALSE(engine().isAvailable());
    EXPECT_EQ(engine().loadingStage(), "Failed");
    EXPECT_DOUBLE_EQ(engine().loadingProgress(), 0.0);
    // The failed load does not take over the current model ID, although the engine reports itself
    // as unavailable until the earlier model is asked for again.
    EXPECT_EQ(engine().currentModelID(), "whisper-base");

    // The earlier model is still installed: asking for it says so in the published state too.
    request(whisperModel(QStringLiteral("whisper-base"), modelFolder("whisper-base")), QStringLiteral("base"));
    EXPECT_EQ(answers.last(), "base: success");
    EXPECT_TRUE(engine().isAvailable());
    EXPECT_EQ(engine().loadedModelName(), "whisper-base name");
}

TEST_F(WhisperLoadingTest, MissingFolderIsDownloadedWithItsOwnProgress)
{
    models.holdDownload = true;
    // The model has a path but no folder exists there, which leads to a download. A model without
    // any path is refused at once instead.
    const AIModel model = whisperModel(QStringLiteral("whisper-base"), env.path("WhisperModels/not-yet"));
    request(model, QStringLiteral("own"));
    EXPECT_EQ(models.calls, QStringList({ "downloadModel whisper-base" }));
    EXPECT_DOUBLE_EQ(engine().loadingProgress(), 0.15);
    EXPECT_EQ(engine().loadingStage(), "Downloading model — this may take a few minutes...");
    // While the download is held the base folder exists, but the model's own folder does not.
    EXPECT_FALSE(QFileInfo::exists(env.path("WhisperModels/not-yet")));
    EXPECT_TRUE(QFileInfo(env.path("WhisperModels")).isDir());

    models.heldProgress(0.995);
    turn();
    // A download fills the bar from 0.15 to 0.55: 0.15 + 0.4 * 0.995 = 0.548. The percentage in
    // the stage text is cut, not rounded, so 99.5 shows as 99%.
    EXPECT_NEAR(engine().loadingProgress(), 0.548, 1e-9);
    EXPECT_TRUE(engine().loadingStage().startsWith(QStringLiteral("Downloading model... 99% · ")));
    // The ticker leaves a download's progress alone.
    env.clock().advance(10000);
    EXPECT_NEAR(engine().loadingProgress(), 0.548, 1e-9);
    models.heldProgress(1.0);
    turn();
    EXPECT_DOUBLE_EQ(engine().loadingProgress(), 0.55);
    EXPECT_EQ(engine().loadingStage(), "Download complete!");

    AIModel installed = model;
    // The finished download reports a different folder from the one requested, and the load has to
    // use the reported one.
    installed.localPath = QUrl::fromLocalFile(modelFolder("downloaded"));
    models.heldDownload(installed);
    turn();
    EXPECT_EQ(answers, QStringList({ "own: success" }));
    ASSERT_EQ(package.loads.size(), 1);
    EXPECT_EQ(package.loads.first().modelFolder, modelFolder("downloaded"));

    // A report that arrives after the load leaves "Ready!" in place.
    models.heldProgress(0.5);
    turn();
    EXPECT_EQ(engine().loadingStage(), "Ready!");
}

TEST_F(WhisperLoadingTest, DownloadFailuresFailTheLoad)
{
    models.holdDownload = true;
    const AIModel model = whisperModel(QStringLiteral("whisper-base"), env.path("WhisperModels/not-yet"));
    request(model, QStringLiteral("no folder"));
    // The download succeeds but returns a model without a path, which still has to fail the load.
    models.heldDownload(whisperModel(QStringLiteral("whisper-base"), std::nullopt));
    turn();
    EXPECT_EQ(answers.size(), 1);
    // The earlier failure does not stick: the same model can be asked for again and gets a
    // download of its own.
    request(model, QStringLiteral("network"));
    models.heldDownload(unexpected(ModelManager::ModelError { ModelManager::ModelError::Case::downloadFailed }));
    turn();
    EXPECT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.first(), "no folder: This model's files couldn't be found on disk.");
    // The text is the one for missing files, but the kind is `modelLoadFailed`. Only a model that
    // had no path to begin with gives `modelNotFound`.
    EXPECT_EQ(kinds.first(), WhisperError::Case::modelLoadFailed);
    EXPECT_EQ(kinds.last(), WhisperError::Case::modelLoadFailed);
    EXPECT_EQ(answers.last(),
        "network: " + ModelManager::ModelError { ModelManager::ModelError::Case::downloadFailed }.description());
    EXPECT_TRUE(package.loads.isEmpty());
}

TEST_F(WhisperLoadingTest, WithoutTheWhisperLibraryTheLoadSaysSo)
{
    UnavailableWhisperPackage unavailable;
    PackageWhisperEngine::Dependencies deps { unavailable, env.clock(), settings(), notifications,
        [this] { return &models; }, [this] { return &monitor; }, [] { return false; }, {}, corrections,
        env.path("WhisperModels") };
    PackageWhisperEngine real(deps);
    std::optional<Expected<void, WhisperError>> result;
    real.loadModel(whisperModel(QStringLiteral("whisper-base"), modelFolder()),
        [&result](Expected<void, WhisperError> outcome) { result = outcome; });
    // The failure is delivered on a later turn of the event loop, not from inside `loadModel`.
    EXPECT_FALSE(result);
    turn();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error().kind(), WhisperError::Case::modelLoadFailed);
    EXPECT_EQ(result->error().description(), "The Whisper library is not available on this computer.");
    EXPECT_FALSE(real.isAvailable());

    // Nothing to stream with: the start says so at once instead of recording into nothing.
    std::optional<WhisperOutcome> started;
    ExpectQtWarning noPipeline(QStringLiteral("whisperPipeline is nil"));
    real.startStreamingTranscription([&started](WhisperOutcome outcome) { started = outcome; });
    // No turn of the event loop comes before this check, so the refusal has to arrive from within
    // the start call itself.
    ASSERT_TRUE(started);
    EXPECT_EQ(started->error().kind(), WhisperError::Case::modelNotLoaded);
}

} // namespace
