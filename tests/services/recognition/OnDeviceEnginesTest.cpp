/*
 * Checks the on-device engines against a fake audio package: how a model is prepared, how progress
 * and errors are published, and how recordings become text. Gates in the fake hold a preparation
 * open, so a test can send more requests or destroy the engine meanwhile. The Parakeet engine
 * shares one preparation between callers and is fed samples, while SenseVoice and Paraformer start
 * one per request and hand the package a temporary file. A last test runs the engines and the
 * router with a package that is unavailable.
 */
#include "EngineFixture.h"
#include "platform/AppPaths.h"
#include "platform/AudioFile.h"
#include "services/recognition/PackageFileEngines.h"
#include "services/recognition/PackageParakeetEngine.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioMLPackage.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

using Phase = AudioMLPackage::Progress::Phase;
using Version = AudioMLPackage::ParakeetVersion;

// Without a name the id serves as both.
AIModel onDeviceModel(const QString& id, const QString& name = {})
{
    AIModel model;
    model.id = id;
    model.name = name.isEmpty() ? id : name;
    return model;
}

// A recording of constant levels, one per channel, as the capture writes it.
QByteArray constantRecording(const TestEnvironment& env, double rate, QList<float> levels, double seconds)
{
    const QString path = env.path(QStringLiteral("fixture.caf"));
    // O_TRUNC lets a test write the fixture again at the same path without keeping old bytes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto writer = AudioFileWriter::open(fd, AudioFileWriter::Kind::cafFloat32, rate, int(levels.size()));
    EXPECT_TRUE(writer);
    AudioBuffer buffer;
    buffer.format = { rate, int(levels.size()) };
    // Each level becomes one channel of rate times seconds samples; 48000 Hz for 0.5 seconds gives
    // 24000.
    for (float level : levels)
        buffer.channels.emplace_back(std::size_t(rate * seconds), level);
    EXPECT_TRUE(writer->write(buffer));
    EXPECT_TRUE(writer->close());
    // Read back only after the writer has closed, so the bytes are those of the finished file.
    return readWholeFile(path);
}

// Lists the recordings still lying in the runtime directory. Tests expect none once a
// transcription has ended.
QStringList temporaryRecordings()
{
    return QDir(AppPaths::runtimeDir()).entryList({ QStringLiteral("*.caf") }, QDir::Files);
}

// Gives "<success>" or the error's message, so a test can compare any result as one string.
QString errorText(const Expected<void>& result)
{
    return result.hasValue() ? QStringLiteral("<success>") : result.error().message;
}

template <typename T> QString errorText(const Expected<T>& result)
{
    return result.hasValue() ? QStringLiteral("<success>") : result.error().message;
}

// Holds one Parakeet engine over the fake package. Outcomes are kept as pairs of tag and text, in
// the order the completions ran, so a test can tell which caller was answered first.
class ParakeetEngineTest : public ::testing::Test
{
protected:
    // Asks for `id` and keeps what the completion receives.
    void request(const QString& id, const QString& tag = {})
    {
        engine.loadModel(onDeviceModel(id, id + QStringLiteral(" name")),
            [this, tag](Expected<void> result) { outcomes << qMakePair(tag, errorText(result)); });
    }
    // Expects outcomes to be empty on entry, or the wait would end at once on an older result. It
    // empties the list again, so a test that goes on to make requests counts from zero.
    bool prepared(const QString& id)
    {
        request(id);
        waitUntil([this] { return !outcomes.isEmpty(); });
        // If the wait times out the list is still empty, which counts as a failed preparation.
        const bool succeeded = !outcomes.isEmpty() && outcomes.last().second == QStringLiteral("<success>");
        outcomes.clear();
        return succeeded;
    }

    TestEnvironment env;
    FakeAudioMLPackage package;
    // Declared after the package it refers to, so it is destroyed before it.
    PackageParakeetEngine engine { package };
    QList<QPair<QString, QString>> outcomes;
};

} // namespace

TEST_F(ParakeetEngineTest, PreparesOnceForEveryCallerOfTheSameModelAndPublishesEachStage)
{
    package.parakeetProgress = { { 0.2, Phase::listingRepository }, { 0.5, Phase::downloading },
        { 0.9, Phase::compiling, QStringLiteral("Encoder") } };
    package.parakeetGate.closed = true;
    QStringList stages;
    QObject::connect(&engine, &LocalBatchEngine::loadingStageChanged, [&stages](const QString& s) { stages << s; });
    // The gate is closed, so this preparation is still running when the second request arrives and
    // joins it.
    request("parakeet-tdt-0.6b-v2", "first");
    request("parakeet-tdt-0.6b-v2", "second");
    EXPECT_TRUE(engine.isLoading());
    // The first stage is published as soon as the request is made, before the package reports
    // anything.
    EXPECT_EQ(engine.loadingStage(), QStringLiteral("Preparing Parakeet…"));

    package.parakeetGate.open();
    ASSERT_TRUE(waitUntil([this] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (QList<QPair<QString, QString>> { { "first", "<success>" }, { "second", "<success>" } }));
    // Each reported phase maps to one text: listing to Finding, downloading to Downloading, and
    // compiling to Loading with the name of the part, here Encoder. Ready closes the list.
    EXPECT_EQ(stages,
        QStringList({ "Preparing Parakeet…", "Finding Parakeet model…", "Downloading Parakeet model…",
            "Loading Encoder…", "Ready" }));
    // Two callers, but one download, one load and one recognizer.
    EXPECT_EQ(package.calls,
        QStringList({ "downloadParakeetModels(v2, int8)",
            "loadParakeetModels(" + AudioMLPackage::parakeetRepositoryFolder(Version::v2) + ", v2)",
            "makeParakeetRecognizer(v2)" }));
    EXPECT_TRUE(engine.isAvailable());
    EXPECT_FALSE(engine.isLoading());
    EXPECT_EQ(engine.loadingProgress(), 1.0);
    EXPECT_EQ(engine.currentModelID(), QStringLiteral("parakeet-tdt-0.6b-v2"));
    EXPECT_EQ(engine.loadedModelName(), QStringLiteral("parakeet-tdt-0.6b-v2 name"));

    // The prepared model is served before the request returns, without the package.
    outcomes.clear();
    stages.clear();
    request("parakeet-tdt-0.6b-v2");
    // Checked without waiting, which shows that the completion ran inside the request. The package
    // still counts its three earlier calls.
    EXPECT_EQ(outcomes.size(), 1);
    EXPECT_EQ(package.calls.size(), 3);
    EXPECT_TRUE(stages.isEmpty());
}

TEST_F(ParakeetEngineTest, AProgressReportThatArrivesAfterTheOutcomeLeavesItAlone)
{
    package.turnAfterProgress = false;
    package.parakeetProgress = { { 0.5, Phase::downloading } };
    ASSERT_TRUE(prepared("parakeet-tdt-0.6b-v3"));
    // Runs the events still queued after the outcome. A report of 0.5 handled now must not
    // overwrite Ready or the full progress.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.loadingStage(), QStringLiteral("Ready"));
    EXPECT_EQ(engine.loadingProgress(), 1.0);
}

TEST_F(ParakeetEngineTest, ARequestForAnotherModelDuringAPreparationIsToldToRetry)
{
    package.parakeetGate.closed = true;
    request("parakeet-tdt-0.6b-v3", "v3");
    request("parakeet-ja-0.6b", "ja");
    request("parakeet-tdt-0.6b-v3", "v3 again");
    package.parakeetGate.open();
    ASSERT_TRUE(waitUntil([this] { return outcomes.size() == 3; }));
    // Both callers for v3 are answered before the one for ja, although ja asked second. Its
    // request is refused when the running preparation ends, and does not replace it.
    EXPECT_EQ(outcomes,
        (QList<QPair<QString, QString>> { { "v3", "<success>" }, { "v3 again", "<success>" },
            { "ja", "The requested Parakeet load was superseded; please retry." } }));
    EXPECT_EQ(package.count("downloadParakeetModels(v3, int8)"), 1);
    // Filters for downloads of whatever version, so it also shows that nothing was fetched for ja.
    EXPECT_EQ(package.calls.filter("download").size(), 1);
}

TEST_F(ParakeetEngineTest, ACallerThatRetriesFromItsCompletionGetsANewPreparation)
{
    package.parakeetGate.closed = true;
    request("parakeet-tdt-0.6b-v3");
    // The retry is made from inside the completion that reports the refusal. It can succeed only
    // if the engine no longer counts the old preparation as running by then; otherwise the retry
    // would be refused as well.
    engine.loadModel(onDeviceModel("parakeet-ja-0.6b"), [this](Expected<void> first) {
        outcomes << qMakePair(QStringLiteral("ja"), errorText(first));
        request("parakeet-ja-0.6b", "ja retried");
    });
    package.parakeetGate.open();
    ASSERT_TRUE(waitUntil([this] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes.last(), qMakePair(QStringLiteral("ja retried"), QStringLiteral("<success>")));
    EXPECT_EQ(engine.currentModelID(), QStringLiteral("parakeet-ja-0.6b"));
}

TEST_F(ParakeetEngineTest, ThePreparationCanBeAwaited)
{
    // An unsupported id is answered during the call itself, so the awaited result is there before
    // the caller could suspend. The next case answers later, and the last one passes on a package
    // error.
    EXPECT_EQ(errorText(await(engine.prepareModel(onDeviceModel("whisper-small")))),
        QStringLiteral("Unsupported Parakeet model: whisper-small"));
    // With a progress report the package answers on a later turn.
    package.parakeetProgress = { { 0.5, Phase::downloading } };
    EXPECT_TRUE(await(engine.prepareModel(onDeviceModel("parakeet-tdt-0.6b-v3"))).hasValue());
    EXPECT_TRUE(engine.isAvailable());
    package.parakeetDownloadFailure = Error("The network is down.");
    EXPECT_EQ(errorText(await(engine.prepareModel(onDeviceModel("parakeet-ja-0.6b")))),
        QStringLiteral("The network is down."));
}

// Covers a coroutine that waits for a preparation while the engine is destroyed. It must resume
// with an error, or it would stay suspended forever.
TEST(LocalBatchEnginePreparationTest, AnAwaitedPreparationEndsWhenTheEngineDropsItsCompletion)
{
    TestEnvironment env;
    FakeAudioMLPackage package;
    package.parakeetGate.closed = true;
    auto engine = std::make_unique<PackageParakeetEngine>(package);
    std::optional<Expected<void>> outcome;
    // The lambda is a named variable because a coroutine reads its captures from the lambda
    // object, which must therefore outlive the coroutine.
    const auto awaitPreparation = [&outcome](LocalBatchEngine& preparing) -> QCoro::Task<> {
        outcome = co_await preparing.prepareModel(onDeviceModel("parakeet-tdt-0.6b-v3"));
    };
    // Runs up to the co_await at once, so the preparation is already under way when the engine is
    // destroyed.
    QCoro::Task<> waiting = awaitPreparation(*engine);
    // The engine goes away with the caller still waiting; its completion is never called.
    engine.reset();
    package.parakeetGate.open();
    ASSERT_TRUE(waitUntil([&outcome] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->hasValue());
}

TEST_F(ParakeetEngineTest, AnIdOutsideTheParakeetFamilyFailsAtOnce)
{
    request("whisper-small");
    // No waiting: the id is refused before the request returns, and the package is never asked.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].second, QStringLiteral("Unsupported Parakeet model: whisper-small"));
    EXPECT_TRUE(package.calls.isEmpty());
    EXPECT_FALSE(engine.isLoading());
    EXPECT_FALSE(engine.isModelCached(QStringLiteral("whisper-small")));
}

TEST_F(ParakeetEngineTest, AFailedPreparationFallsBackButKeepsTheEarlierRecognizer)
{
    ASSERT_TRUE(prepared("parakeet-tdt-0.6b-v2"));
    package.parakeetText = QStringLiteral(" earlier model ");
    // Each case breaks one step of the preparation, and expected is the message the caller gets.
    // Errors from the package pass through unchanged, while a recognizer that is made but
    // unavailable gets a message from the engine.
    const struct
    {
        const char* name;
        std::function<void(FakeAudioMLPackage&)> script;
        QString expected;
    } cases[] = {
        { "download", [](FakeAudioMLPackage& p) { p.parakeetDownloadFailure = Error("The network is down."); },
            "The network is down." },
        { "load", [](FakeAudioMLPackage& p) { p.parakeetLoadFailure = Error("Corrupt model."); }, "Corrupt model." },
        { "unavailable recognizer", [](FakeAudioMLPackage& p) { p.parakeetRecognizerAvailable = false; },
            "Parakeet model failed to load: The on-device audio package returned an unavailable Parakeet model." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        package.parakeetDownloadFailure.reset();
        package.parakeetLoadFailure.reset();
        package.parakeetRecognizerAvailable = true;
        // Runs after the three resets above, so only this case's failure is in force.
        c.script(package);
        request("parakeet-ja-0.6b");
        ASSERT_TRUE(waitUntil([this] { return !outcomes.isEmpty(); }));
        // Taking the entry out leaves the list empty for the next round's wait.
        EXPECT_EQ(outcomes.takeFirst().second, c.expected);
        // The engine reports itself unavailable even though the earlier recognizer still works, as
        // the transcription below shows. The current model id likewise stays with v2, the last
        // model that was prepared.
        EXPECT_FALSE(engine.isAvailable());
        EXPECT_FALSE(engine.isLoading());
        EXPECT_EQ(engine.loadingStage(), QStringLiteral("Parakeet unavailable — Whisper fallback"));
        EXPECT_EQ(engine.currentModelID(), QStringLiteral("parakeet-tdt-0.6b-v2"));

        const Expected<WhisperTranscriptionResult> heard = await(engine.transcribeSamples({ 0.1f, 0.2f }));
        ASSERT_TRUE(heard.hasValue()) << heard.error().message.toStdString();
        EXPECT_EQ(heard->outputText, QStringLiteral("earlier model"));
        EXPECT_EQ(heard->detectedLanguage, QStringLiteral("en"));
        EXPECT_EQ(package.calls.last(), QStringLiteral("parakeet v2 transcribe(2 samples, 2 layers, language none)"));
    }
}

TEST_F(ParakeetEngineTest, SampleTranscriptionChecksItsInputAndFollowsTheModel)
{
    // The check for a loaded model comes before the check for empty input, so this empty request
    // gets the first message. Once a model is loaded, the same request reports missing audio.
    EXPECT_EQ(errorText(await(engine.transcribeSamples({}))), QStringLiteral("The Parakeet model is not loaded."));

    // Layers is the count the engine passes to the package, 1 for the 110m model and 2 for the
    // others. Language is what the result reports: "ja" for the Japanese model and "en" for the
    // rest, v3 included.
    const struct
    {
        const char* id;
        const char* layers;
        const char* language;
    } models[] = {
        { "parakeet-tdt-0.6b-v2", "2", "en" },
        { "parakeet-tdt-0.6b-v3", "2", "en" },
        { "parakeet-tdt-ctc-110m", "1", "en" },
        { "parakeet-ja-0.6b", "2", "ja" },
    };
    package.parakeetText = QStringLiteral(" \n spoken text\t\n");
    for (const auto& m : models) {
        SCOPED_TRACE(m.id);
        ASSERT_TRUE(prepared(QString::fromLatin1(m.id)));
        EXPECT_EQ(errorText(await(engine.transcribeSamples({}))), QStringLiteral("No audio was captured."));
        const Expected<WhisperTranscriptionResult> heard = await(engine.transcribeSamples({ 0.5f }));
        ASSERT_TRUE(heard.hasValue());
        // The scripted text has white space at both ends; only the text between is kept, in both
        // text fields.
        EXPECT_EQ(heard->outputText, QStringLiteral("spoken text"));
        EXPECT_EQ(heard->originalText, QStringLiteral("spoken text"));
        EXPECT_EQ(heard->detectedLanguage, QString::fromLatin1(m.language));
        EXPECT_FALSE(heard->translatedText || heard->committedPrefix || heard->agreementWords);
        EXPECT_TRUE(package.calls.last().contains(QStringLiteral("%1 layers").arg(m.layers)));
    }

    package.parakeetText = QStringLiteral("  \n\n ");
    // A text of nothing but white space is an empty success, not an error.
    EXPECT_EQ(await(engine.transcribeSamples({ 0.5f }))->outputText, QString());
    package.parakeetText = unexpected(Error("Decoder crashed."));
    EXPECT_EQ(errorText(await(engine.transcribeSamples({ 0.5f }))), QStringLiteral("Decoder crashed."));
}

TEST_F(ParakeetEngineTest, ARecordingIsDecodedAsSixteenKilohertzMonoAndItsFileRemoved)
{
    ASSERT_TRUE(prepared("parakeet-tdt-0.6b-v3"));
    package.parakeetText = QStringLiteral("from a file");
    // Half a second in stereo, with a different level in each channel so that mixing can be told
    // from picking one.
    const QByteArray stereo = constantRecording(env, 48000, { 0.5f, 0.1f }, 0.5);

    const Expected<WhisperTranscriptionResult> heard = await(engine.transcribe(stereo));
    ASSERT_TRUE(heard.hasValue()) << heard.error().message.toStdString();
    EXPECT_EQ(heard->outputText, QStringLiteral("from a file"));
    ASSERT_EQ(package.parakeetSamples.size(), 1);
    // A reference into the fake's list, so it is used before further transcriptions can add to
    // that list.
    const QList<float>& samples = package.parakeetSamples[0];
    // 24000 frames at 48000 Hz become 8000 at 16000 Hz; the tolerance of 2 leaves room for
    // rounding in the resampler.
    EXPECT_NEAR(samples.size(), 8000, 2);
    // The channels are mixed: the middle of the take holds their mean.
    EXPECT_NEAR(samples[4000], 0.3f, 0.01f);
    EXPECT_TRUE(temporaryRecordings().isEmpty());

    // A failure after the file was written removes it as well.
    EXPECT_FALSE(await(engine.transcribe(QByteArray("this is not audio"))).hasValue());
    package.parakeetText = unexpected(Error("Decoder crashed."));
    EXPECT_EQ(errorText(await(engine.transcribe(stereo))), QStringLiteral("Decoder crashed."));
    EXPECT_TRUE(temporaryRecordings().isEmpty());

    EXPECT_EQ(errorText(await(engine.transcribe({}))), QStringLiteral("No audio was captured."));
}

TEST_F(ParakeetEngineTest, TheCacheCheckAsksThePackageForTheVersionsOwnFolder)
{
    package.cachedParakeetVersions = { Version::v3 };
    EXPECT_TRUE(engine.isModelCached(QStringLiteral("parakeet-tdt-0.6b-v3")));
    EXPECT_FALSE(engine.isModelCached(QStringLiteral("parakeet-tdt-0.6b-v2")));
    // The engine passes the package the folder that belongs to the version asked for, along with
    // the version and the int8 precision.
    EXPECT_EQ(package.calls.first(),
        "parakeetModelsExist(" + AudioMLPackage::parakeetRepositoryFolder(Version::v3) + ", v3, int8)");
    EXPECT_TRUE(AudioMLPackage::parakeetRepositoryFolder(Version::v3).startsWith(AudioMLPackage::modelsFolder()));
}

namespace {

// Holds the two engines that hand the package a file. They share one fake, so its call list and
// file paths mix both engines in order of use.
class FileEnginesTest : public ::testing::Test
{
protected:
    void request(LocalBatchEngine& engine, const QString& id)
    {
        engine.loadModel(onDeviceModel(id), [this](Expected<void> result) { outcomes << errorText(result); });
    }
    // Clears the list before the request and leaves the result in it, so that a test can read the
    // error message after a failed preparation.
    bool prepared(LocalBatchEngine& engine, const QString& id)
    {
        outcomes.clear();
        request(engine, id);
        waitUntil([this] { return !outcomes.isEmpty(); });
        // After a timeout value(0) gives an empty string, which is not a success.
        return outcomes.value(0) == QStringLiteral("<success>");
    }

    TestEnvironment env;
    FakeAudioMLPackage package;
    PackageSenseVoiceEngine senseVoice { package };
    PackageParaformerEngine paraformer { package };
    QStringList outcomes;
};

} // namespace

// Checks the removal of tags from SenseVoice text. A removed tag leaves a gap and runs of spaces
// shrink to one, so "a[APPLAUSE]b" becomes "a b". Letter case does not matter for the known tags,
// while unknown brackets such as "[Other]" and the empty "<||>" stay in the text.
TEST_F(FileEnginesTest, SenseVoiceStripsTheModelsMarkupAndReadsItsLanguageTag)
{
    ASSERT_TRUE(prepared(senseVoice, "sensevoice-small"));
    const struct
    {
        const char* recognized;
        const char* text;
        int removed;
        // Set for a zh tag, in lower case even when the model wrote "ZH". A text tagged en reports
        // no language, and in "<|zh|><|en|>" the zh tag decides.
        std::optional<QString> language;
    } cases[] = {
        { "<|en|><|NEUTRAL|><|Speech|><|withitn|>hello   world", "hello world", 4, std::nullopt },
        { "<|zh|><|HAPPY|>你好[Laughter] 世界", "你好 世界", 3, QStringLiteral("zh") },
        { "<|ZH|>shouted", "shouted", 1, QStringLiteral("zh") },
        { "[bgm]a[APPLAUSE]b [cough] [Music][speech][NOISE]", "a b", 6, std::nullopt },
        { "[Back Ground] [Other] <||> kept", "[Back Ground] [Other] <||> kept", 0, std::nullopt },
        { "<|zh|><|en|>", "", 2, QStringLiteral("zh") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recognized);
        EXPECT_EQ(SenseVoiceEngine::stripModelTags(QString::fromUtf8(c.recognized)).removedTags.size(), c.removed);
        package.fileText = QString::fromUtf8(c.recognized);
        // The bytes need not be audio, since the fake answers with fileText whatever the file
        // holds.
        const Expected<WhisperTranscriptionResult> heard = await(senseVoice.transcribe("recording"));
        ASSERT_TRUE(heard.hasValue());
        EXPECT_EQ(heard->outputText, QString::fromUtf8(c.text));
        EXPECT_EQ(heard->originalText, QString::fromUtf8(c.text));
        EXPECT_EQ(heard->detectedLanguage, c.language);
    }
}

TEST_F(FileEnginesTest, ParaformerTrimsItsTextAndAlwaysReportsChinese)
{
    ASSERT_TRUE(prepared(paraformer, "paraformer-large-zh"));
    package.fileText = QStringLiteral("  <|en|> hello \n");
    const Expected<WhisperTranscriptionResult> heard = await(paraformer.transcribe("recording"));
    ASSERT_TRUE(heard.hasValue());
    // Only the ends are trimmed: unlike SenseVoice, this engine leaves a tag in the text, and the
    // en tag has no effect on the reported language.
    EXPECT_EQ(heard->outputText, QStringLiteral("<|en|> hello"));
    EXPECT_EQ(heard->detectedLanguage, QStringLiteral("zh"));
    EXPECT_EQ(package.calls, QStringList({ "load paraformer(float16)", "paraformer transcribeFile" }));
}

TEST_F(FileEnginesTest, PreparationPublishesItsStagesAndPassesThePackagesErrorOn)
{
    const struct
    {
        LocalBatchEngine* engine;
        const char* id;
        const char* preparing;
        const char* unavailable;
    } engines[] = {
        { &senseVoice, "sensevoice-small", "Preparing SenseVoice…", "SenseVoice unavailable" },
        { &paraformer, "paraformer-large-zh", "Preparing Paraformer…", "Paraformer unavailable" },
    };
    for (const auto& e : engines) {
        SCOPED_TRACE(e.id);
        package.fileModelFailure.reset();
        package.fileModelProgress = { { 0.4, Phase::downloading } };
        QList<double> progress;
        QStringList stages;
        // Ends both connections when the round ends. It is declared after the lists the lambdas
        // write to, so it is destroyed before them and no signal can reach a list that is gone.
        QObject context;
        QObject::connect(e.engine, &LocalBatchEngine::loadingProgressChanged, &context,
            [&progress](double fraction) { progress << fraction; });
        QObject::connect(e.engine, &LocalBatchEngine::loadingStageChanged, &context,
            [&stages](const QString& stage) { stages << stage; });
        ASSERT_TRUE(prepared(*e.engine, e.id));
        // 0.0 marks the start, 0.4 is the package's own report, and 1.0 is set on success.
        EXPECT_EQ(progress, QList<double>({ 0.0, 0.4, 1.0 }));
        const QString preparing = QString::fromUtf8(e.preparing);
        // The preparing text appears twice because the download report maps to the same text and
        // is published again.
        EXPECT_EQ(stages, QStringList({ preparing, preparing, "Ready" }));
        EXPECT_EQ(e.engine->loadingStage(), QStringLiteral("Ready"));
        EXPECT_TRUE(e.engine->isAvailable());

        // The prepared model answers at once and leaves the stage alone.
        const qsizetype loads = package.calls.size();
        outcomes.clear();
        request(*e.engine, e.id);
        EXPECT_EQ(outcomes, QStringList { "<success>" });
        EXPECT_EQ(package.calls.size(), loads);

        package.fileModelFailure = Error("The download was interrupted.");
        // A different id forces a new preparation, since the model already prepared would be
        // served without asking the package.
        EXPECT_FALSE(prepared(*e.engine, QStringLiteral("another-model")));
        EXPECT_EQ(outcomes, QStringList { "The download was interrupted." });
        EXPECT_EQ(e.engine->loadingStage(), QString::fromUtf8(e.unavailable));
        EXPECT_FALSE(e.engine->isAvailable());
        EXPECT_FALSE(e.engine->isLoading());
        // A failed preparation does not change the model id, though the engine now reports itself
        // unavailable.
        EXPECT_EQ(e.engine->currentModelID(), QString::fromLatin1(e.id));
        // The failure leaves the progress where its own reports took it.
        EXPECT_EQ(e.engine->loadingProgress(), 0.4);
    }
}

TEST_F(FileEnginesTest, EachRequestDuringAPreparationStartsItsOwn)
{
    package.fileModelGate.closed = true;
    request(senseVoice, "sensevoice-small");
    // The same id as the request before, and the gate is still closed. The Parakeet engine would
    // join the two; here the package is asked to load twice and each caller gets the outcome of
    // its own load.
    request(senseVoice, "sensevoice-small");
    package.fileModelGate.open();
    ASSERT_TRUE(waitUntil([this] { return outcomes.size() == 2; }));
    EXPECT_EQ(package.count("load senseVoice(float16)"), 2);
}

TEST_F(FileEnginesTest, TheRecordingIsAPrivateFileThatIsRemovedWhateverTheOutcome)
{
    // No model is loaded yet, and that check comes before the one for empty input. After the
    // preparations the same call reports missing audio.
    EXPECT_EQ(errorText(await(senseVoice.transcribe({}))), QStringLiteral("The Parakeet model is not loaded."));
    ASSERT_TRUE(prepared(senseVoice, "sensevoice-small"));
    ASSERT_TRUE(prepared(paraformer, "paraformer-large-zh"));
    EXPECT_EQ(errorText(await(senseVoice.transcribe({}))), QStringLiteral("No audio was captured."));

    package.fileText = QStringLiteral("words");
    ASSERT_TRUE(await(senseVoice.transcribe("recording")).hasValue());
    package.fileText = unexpected(Error("The model could not read the file."));
    EXPECT_EQ(
        errorText(await(paraformer.transcribe("recording"))), QStringLiteral("The model could not read the file."));

    // One path for each transcription that reached the package; the two refused requests above
    // added none.
    ASSERT_EQ(package.filePaths.size(), 2);
    // The engine's name, then a UUID in upper case, so two recordings do not share a file name.
    const QRegularExpression names(QStringLiteral("^(sensevoice|paraformer)-[0-9A-F-]{36}\\.caf$"));
    for (qsizetype i = 0; i < package.filePaths.size(); ++i) {
        const QFileInfo file(package.filePaths[i]);
        // The fake noted this while it was being called. By now the file is removed, so looking on
        // disk would say nothing about that moment.
        EXPECT_TRUE(package.fileExisted[i]);
        EXPECT_TRUE(names.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
        EXPECT_EQ(file.absolutePath(), QDir(AppPaths::runtimeDir()).absolutePath());
        // Read and write for the owner alone. Qt reports the current user's rights as separate
        // flags, so when the owner runs the test both pairs are set.
        EXPECT_EQ(
            package.filePermissions[i], QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    EXPECT_TRUE(package.filePaths[0].contains(QStringLiteral("/sensevoice-")));
    EXPECT_TRUE(package.filePaths[1].contains(QStringLiteral("/paraformer-")));
    EXPECT_TRUE(temporaryRecordings().isEmpty());
}

TEST_F(FileEnginesTest, TheCachedFoldersAreThePackagesOwn)
{
    // The argument picks the engine: false gives the SenseVoice folder and true the Paraformer
    // one.
    EXPECT_TRUE(AudioMLPackage::cachedModelDirectory(false).endsWith(QStringLiteral("/Models/sensevoice-small")));
    EXPECT_TRUE(AudioMLPackage::cachedModelDirectory(true).endsWith(QStringLiteral("/Models/paraformer-large-zh")));
    EXPECT_FALSE(senseVoice.isModelCached(QStringLiteral("sensevoice-small")));
    // An empty folder is enough for the engine to count the model as cached, and it does not
    // affect the other engine.
    ASSERT_TRUE(QDir().mkpath(AudioMLPackage::cachedModelDirectory(false)));
    EXPECT_TRUE(senseVoice.isModelCached(QStringLiteral("sensevoice-small")));
    EXPECT_FALSE(paraformer.isModelCached(QStringLiteral("paraformer-large-zh")));
}

// Without the package's library, every engine says so in the package's words, and the router passes
// that on.
class WithoutThePackageTest : public EngineFixture
{
protected:
    UnavailableAudioMLPackage package;
};

TEST_F(WithoutThePackageTest, EveryEngineAndTheRouterReportThePackageUnavailable)
{
    PackageParakeetEngine parakeetEngine(package);
    PackageSenseVoiceEngine senseVoiceEngine(package);
    PackageParaformerEngine paraformerEngine(package);
    const struct
    {
        LocalBatchEngine* engine;
        const char* id;
    } engines[] = {
        { &parakeetEngine, "parakeet-tdt-0.6b-v3" },
        { &senseVoiceEngine, "sensevoice-small" },
        { &paraformerEngine, "paraformer-large-zh" },
    };
    for (const auto& e : engines) {
        SCOPED_TRACE(e.id);
        // Stays empty until the completion runs, so the wait below can tell no answer from a
        // failed one.
        std::optional<Expected<void>> loaded;
        e.engine->loadModel(onDeviceModel(e.id), [&loaded](Expected<void> result) { loaded = result; });
        ASSERT_TRUE(waitUntil([&loaded] { return loaded.has_value(); }));
        EXPECT_EQ(errorText(*loaded), UnavailableAudioMLPackage::unavailableMessage());
        EXPECT_FALSE(e.engine->isAvailable());
        EXPECT_FALSE(e.engine->isModelCached(QString::fromLatin1(e.id)));
    }

    // Registered with the Parakeet backend and chosen as the default model below, so the router
    // sends the recording to the Parakeet engine.
    AIModel parakeetModel = onDeviceModel("parakeet-tdt-0.6b-v3");
    parakeetModel.backend = AIModelBackend::parakeet;
    models.setAvailableModels({ parakeetModel });
    models.usableModelIds = {};
    AppSettings::shared().setDefaultTranscriptionModel(QStringLiteral("parakeet-tdt-0.6b-v3"));
    // Swaps the fake for the engine built on the unavailable package. The router's dependency
    // reads this pointer each time it is called.
    routedParakeet = &parakeetEngine;
    engine().transcribe(QByteArray("recording"), collect());
    ASSERT_TRUE(waitUntil([this] { return !outcomes.isEmpty(); }));
    ASSERT_FALSE(outcomes[0].hasValue());
    // The router's error carries the package's message word for word, with nothing put around it.
    EXPECT_EQ(outcomes[0].error().description(), UnavailableAudioMLPackage::unavailableMessage());
}
