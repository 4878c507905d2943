#include "platform/HubClient.h"
#include "platform/sherpa/SherpaAudioMLPackage.h"
#include "services/recognition/PackageFileEngines.h"
#include "services/recognition/PackageParakeetEngine.h"
#include "support/Await.h"
#include "support/FakeModelRepository.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/SynthesizedSpeech.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using Kind = SherpaAudioMLPackage::ModelKind;
using Precision = AudioMLPackage::EncoderPrecision;

const QString kPhrase = QStringLiteral("please send the quarterly report to the finance team");

// The name is also the argument by which the Python script chooses the model to write, so it must
// match what the script accepts.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::parakeet:
        return QStringLiteral("parakeet");
    case Kind::senseVoice:
        return QStringLiteral("sensevoice");
    case Kind::paraformer:
        return QStringLiteral("paraformer");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return {};
}

// Writes a stand-in model of `kind` into `folder` (see make_stand_in_models.py).
bool makeStandInModel(Kind kind, const QString& folder)
{
    // An existing folder is fine here, as mkpath() succeeds for it too.
    if (!QDir().mkpath(folder))
        return false;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(SAYLOREN_TEST_DATA_DIR "/../support/make_stand_in_models.py"), kindName(kind), folder });
    // The exit code means something only after a normal exit, so a timeout and a crash are ruled
    // out first.
    if (!python.waitForFinished(kEventWaitLimitMs) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        // ASSERT macros need a function that returns void. This one records the failure with the
        // script's error output and returns false, so callers wrap it in ASSERT_TRUE to stop.
        ADD_FAILURE() << python.readAllStandardError().constData();
        return false;
    }
    return true;
}

AIModel model(const QString& id)
{
    AIModel result;
    result.id = id;
    result.name = id;
    return result;
}

// Waits for the engine to finish preparing the model and hands back its outcome, so a test can
// check a failure as well as a success.
Expected<void> load(LocalBatchEngine& engine, const QString& id)
{
    return await(engine.prepareModel(model(id)));
}

class SherpaRecognizersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The null hub means that nothing can be downloaded: a test that wants a model must first
        // write it to a folder.
        auto created = SherpaAudioMLPackage::create(SherpaAudioMLPackage::defaultLocations(), nullptr);
        ASSERT_TRUE(created) << qPrintable(created.error().message);
        package = std::move(*created);
    }

    // A recording of the phrase, or of a second of digital silence, as the capture leaves it.
    QByteArray recording(bool speech)
    {
        // Both files are 44100 Hz stereo, unlike the 16000 Hz mono samples given straight to the
        // Parakeet engine, so transcribe() has to cope with the format of a capture. Only EXPECT
        // can be used in a function that returns a value: after a failed step it goes on and
        // returns whatever could be read.
        const QString path = env.path(speech ? QStringLiteral("speech.wav") : QStringLiteral("silence.wav"));
        if (speech) {
            EXPECT_TRUE(SynthesizedSpeech::writeFile(kPhrase, path, 44100, 2));
        } else {
            // With -n there is no input file, and "trim 0 1" cuts the endless silence that sox
            // then supplies to one second.
            EXPECT_EQ(
                QProcess::execute(QStringLiteral("sox"),
                    { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                        QStringLiteral("2"), path, QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("1") }),
                0);
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Declared before `package`, so it is set up first and is still there while the package is
    // destroyed.
    TestEnvironment env;
    std::unique_ptr<SherpaAudioMLPackage> package;
};

} // namespace

TEST_F(SherpaRecognizersTest, ParakeetTurnsSamplesIntoTextThroughTheLibrary)
{
    const QString folder = AudioMLPackage::parakeetRepositoryFolder(AudioMLPackage::ParakeetVersion::v3);
    ASSERT_TRUE(makeStandInModel(Kind::parakeet, folder));
    EXPECT_TRUE(package->parakeetModelsExist(folder, AudioMLPackage::ParakeetVersion::v3, Precision::int8));

    PackageParakeetEngine engine(*package);
    // Asked before loading: the answer comes from the files in the folder, not from a loaded
    // model.
    EXPECT_TRUE(engine.isModelCached(QStringLiteral("parakeet-tdt-0.6b-v3")));
    const Expected<void> loaded = load(engine, QStringLiteral("parakeet-tdt-0.6b-v3"));
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().message);
    ASSERT_TRUE(engine.isAvailable());

    const std::vector<float> speech = SynthesizedSpeech::samples(kPhrase, env.root(), 16000, 1);
    ASSERT_FALSE(speech.empty());
    const auto heard = await(engine.transcribeSamples(QList<float>(speech.begin(), speech.end())));
    ASSERT_TRUE(heard) << qPrintable(heard.error().message);
    EXPECT_EQ(heard->outputText, "hello world");
    EXPECT_EQ(heard->detectedLanguage, "en");

    // The same engine path from a recording file, and silence, which the model hears as nothing.
    const auto fromFile = await(engine.transcribe(recording(true)));
    ASSERT_TRUE(fromFile) << qPrintable(fromFile.error().message);
    EXPECT_EQ(fromFile->outputText, "hello world");
    // One second of zeros at 16000 Hz. Silence must give a success with empty text, not an error.
    const auto silent = await(engine.transcribeSamples(QList<float>(16000, 0.0f)));
    ASSERT_TRUE(silent) << qPrintable(silent.error().message);
    EXPECT_EQ(silent->outputText, "");
}

TEST_F(SherpaRecognizersTest, SenseVoiceAndParaformerReadTheRecordingFile)
{
    // `kind` and `paraformer` must agree: the first chooses the model the script writes, the
    // second the cache folder it goes to and the engine that reads it.
    struct Case
    {
        Kind kind;
        bool paraformer;
        const char* modelId;
    };
    for (const Case& c : { Case { Kind::senseVoice, false, "sensevoice-small" },
             Case { Kind::paraformer, true, "paraformer-large-zh" } }) {
        SCOPED_TRACE(qPrintable(kindName(c.kind)));
        ASSERT_TRUE(makeStandInModel(c.kind, AudioMLPackage::cachedModelDirectory(c.paraformer)));
        std::unique_ptr<LocalBatchEngine> engine;
        if (c.paraformer)
            engine = std::make_unique<PackageParaformerEngine>(*package);
        else
            engine = std::make_unique<PackageSenseVoiceEngine>(*package);
        const Expected<void> loaded = load(*engine, QString::fromLatin1(c.modelId));
        ASSERT_TRUE(loaded) << qPrintable(loaded.error().message);

        const auto heard = await(engine->transcribe(recording(true)));
        ASSERT_TRUE(heard) << qPrintable(heard.error().message);
        EXPECT_EQ(heard->outputText, QStringLiteral("你好"));
        // SenseVoice's language tag reaches the engine, which reads it; Paraformer is Mandarin only.
        EXPECT_EQ(heard->detectedLanguage, "zh");

        const auto silent = await(engine->transcribe(recording(false)));
        ASSERT_TRUE(silent) << qPrintable(silent.error().message);
        EXPECT_EQ(silent->outputText, "");
    }
}

TEST_F(SherpaRecognizersTest, IncompleteOrBrokenModelFoldersAreReportedNotLoaded)
{
    // Nothing downloaded and no hub to download from.
    PackageSenseVoiceEngine senseVoice(*package);
    const Expected<void> missing = load(senseVoice, QStringLiteral("sensevoice-small"));
    ASSERT_FALSE(missing);
    // The message has to name the folder where the files were expected, so that the user can find
    // it.
    EXPECT_TRUE(missing.error().message.contains(AudioMLPackage::cachedModelDirectory(false)))
        << qPrintable(missing.error().message);
    EXPECT_FALSE(senseVoice.isAvailable());

    const auto notDownloaded
        = await(package->downloadParakeetModels(AudioMLPackage::ParakeetVersion::v2, Precision::int8, {}));
    ASSERT_FALSE(notDownloaded);

    // A folder without its joiner is not a Parakeet model; one whose files are not models fails to load.
    const QString folder = env.path(QStringLiteral("parakeet"));
    ASSERT_TRUE(makeStandInModel(Kind::parakeet, folder));
    // With this one file gone, both the check for the files and the load itself must say no; the
    // load may not rely on the caller having checked.
    QFile::remove(QDir(folder).filePath(QStringLiteral("joiner.onnx")));
    EXPECT_FALSE(package->parakeetModelsExist(folder, AudioMLPackage::ParakeetVersion::v3, Precision::int8));
    const auto incomplete = await(package->loadParakeetModels(folder, AudioMLPackage::ParakeetVersion::v3, {}));
    ASSERT_FALSE(incomplete);

    const QString broken = env.path(QStringLiteral("broken"));
    ASSERT_TRUE(makeStandInModel(Kind::paraformer, broken));
    QFile model(QDir(broken).filePath(QStringLiteral("model.onnx")));
    // The file keeps its name and loses its content, so a check that only looks for names would
    // still pass and the failure has to come from the load.
    ASSERT_TRUE(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
    model.write("not a model");
    model.close();
    const auto unloadable = await(package->loadFileRecognizer(broken, Kind::paraformer, Precision::float16));
    ASSERT_FALSE(unloadable);
    EXPECT_FALSE(unloadable.error().message.isEmpty());
}

TEST_F(SherpaRecognizersTest, AModelTheLibraryWouldDieOnIsRefusedAndTheProgramLivesOn)
{
    // A Parakeet encoder where a Paraformer model belongs lacks the metadata the library ends the
    // process without.
    const QString folder = env.path(QStringLiteral("mixed"));
    ASSERT_TRUE(makeStandInModel(Kind::parakeet, folder));
    ASSERT_TRUE(QFile::copy(
        QDir(folder).filePath(QStringLiteral("encoder.onnx")), QDir(folder).filePath(QStringLiteral("model.onnx"))));
    const auto refused = await(package->loadFileRecognizer(folder, Kind::paraformer, Precision::float16));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(QLatin1String("damaged or belong to another kind")))
        << qPrintable(refused.error().message);
    // A refused folder must get no record, or the next load could skip the check and end the
    // process.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral(".sayloren-loaded"))));

    // A folder that loads is recorded, so it is not checked again until its files change.
    const QString good = env.path(QStringLiteral("good"));
    ASSERT_TRUE(makeStandInModel(Kind::paraformer, good));
    ASSERT_TRUE(await(package->loadFileRecognizer(good, Kind::paraformer, Precision::float16)));
    EXPECT_TRUE(QFile::exists(QDir(good).filePath(QStringLiteral(".sayloren-loaded"))));
    // The record vouches for the kind the files loaded as, not for another.
    const auto otherKind = await(package->loadFileRecognizer(good, Kind::senseVoice, Precision::float16));
    ASSERT_FALSE(otherKind);
    EXPECT_TRUE(otherKind.error().message.contains(QLatin1String("damaged or belong to another kind")))
        << qPrintable(otherKind.error().message);
    // The refusal as another kind must not spoil the folder for the kind it holds.
    ASSERT_TRUE(await(package->loadFileRecognizer(good, Kind::paraformer, Precision::float16)));

    // The model replaced by the Parakeet encoder that kills the library, grown to the same size (by a
    // field the model format skips) and given the old date back, as "cp -p" or a restore would: the
    // record must not vouch for it, or the load below ends this process.
    QFile replaced(QDir(good).filePath(QStringLiteral("model.onnx")));
    // Size and date are noted before the file is rewritten, since both are to be the same
    // afterwards.
    const QDateTime modified = QFileInfo(replaced).lastModified();
    const qint64 size = replaced.size();
    QFile encoder(QDir(folder).filePath(QStringLiteral("encoder.onnx")));
    ASSERT_TRUE(encoder.open(QIODevice::ReadOnly));
    QByteArray wrongKind = encoder.readAll();
    // Field 1000, length-delimited, with a two-byte length.
    const qint64 padding = size - wrongKind.size() - 4;
    // Two length bytes carry 7 bits each, so they hold up to 16383, and lengths up to 127 would
    // normally take one byte. The 4 taken off above is two bytes of field key and two of length.
    ASSERT_GT(padding, 127);
    ASSERT_LT(padding, 16384);
    // The key is 1000 * 8 + 2 = 8002. Its low 7 bits, 0x42, with the continuation bit give 0xc2,
    // and 8002 >> 7 gives 0x3e. The length is split likewise: a padding of 300 would be written as
    // 0xac 0x02, since 300 = 44 + 2 * 128.
    wrongKind
        += QByteArray("\xc2\x3e", 2) + char(0x80 | (padding & 0x7f)) + char(padding >> 7) + QByteArray(padding, '\0');
    ASSERT_EQ(wrongKind.size(), size);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(replaced.write(wrongKind), size);
    // Flushed before the date is set, because a write that reached the disk later would move the
    // date again. setFileTime() also needs the file to be open, so close() comes last.
    ASSERT_TRUE(replaced.flush());
    ASSERT_TRUE(replaced.setFileTime(modified, QFileDevice::FileModificationTime));
    replaced.close();
    // Path, size and modification date are all as recorded, so the change has to be noticed by
    // something else.
    const auto changed = await(package->loadFileRecognizer(good, Kind::paraformer, Precision::float16));
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().message.contains(QLatin1String("damaged or belong to another kind")))
        << qPrintable(changed.error().message);
}

TEST_F(SherpaRecognizersTest, DownloadsOnlyTheModelFilesOfTheAskedPrecision)
{
    // Built outside the package's own folder, so the download starts with nothing in place.
    const QString built = env.path(QStringLiteral("built"));
    ASSERT_TRUE(makeStandInModel(Kind::parakeet, built));
    LocalHttpServer server;
    const QString repositoryName = SherpaAudioMLPackage::parakeetRepository(AudioMLPackage::ParakeetVersion::v3);
    FakeModelRepository repository(server, repositoryName);
    for (const QString& part : { QStringLiteral("encoder"), QStringLiteral("decoder"), QStringLiteral("joiner") }) {
        QFile file(QDir(built).filePath(part + QStringLiteral(".onnx")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The quantized form is the one asked for; the full one must not be fetched.
        const QByteArray bytes = file.readAll();
        // Both forms have the same bytes, so only the file names and the download counts can show
        // which one was fetched.
        repository.addFile(part + QStringLiteral(".int8.onnx"), bytes);
        repository.addFile(part + QStringLiteral(".onnx"), bytes);
    }
    QFile tokens(QDir(built).filePath(QStringLiteral("tokens.txt")));
    ASSERT_TRUE(tokens.open(QIODevice::ReadOnly));
    repository.addFile(QStringLiteral("tokens.txt"), tokens.readAll());
    repository.addFile(QStringLiteral("test_wavs/0.wav"), QByteArray(1000, 'x'));

    HubClient hub(HubClient::Options { repository.endpoint(), QStringLiteral("main"), 5000 });
    // This package gets a hub, unlike the fixture's. The hub is passed as a pointer and declared
    // first, so it outlives the package.
    auto created = SherpaAudioMLPackage::create(SherpaAudioMLPackage::defaultLocations(), &hub);
    ASSERT_TRUE(created);
    QList<AudioMLPackage::Progress::Phase> phases;
    // Starts outside the range of a fraction, so that a download without any report cannot pass
    // the check for 1.0.
    double lastFraction = -1;
    const auto folder = await((*created)->downloadParakeetModels(
        AudioMLPackage::ParakeetVersion::v3, Precision::int8, [&](const AudioMLPackage::Progress& report) {
            // Keeps a phase only when it differs from the last one: listing, downloading,
            // downloading is stored as two entries. The list thus shows the order of phases
            // however many reports arrive.
            if (phases.isEmpty() || phases.last() != report.phase)
                phases << report.phase;
            lastFraction = report.fractionCompleted;
        }));
    ASSERT_TRUE(folder) << qPrintable(folder.error().message);
    EXPECT_EQ(*folder, AudioMLPackage::parakeetRepositoryFolder(AudioMLPackage::ParakeetVersion::v3));
    QStringList files = QDir(*folder).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, QStringList({ "decoder.int8.onnx", "encoder.int8.onnx", "joiner.int8.onnx", "tokens.txt" }));
    EXPECT_EQ(repository.downloadsOf(QStringLiteral("encoder.onnx")), 0);
    EXPECT_EQ(phases,
        QList<AudioMLPackage::Progress::Phase>(
            { AudioMLPackage::Progress::Phase::listingRepository, AudioMLPackage::Progress::Phase::downloading }));
    EXPECT_DOUBLE_EQ(lastFraction, 1.0);

    // What was downloaded loads and recognizes; a second request downloads nothing.
    const auto models = await((*created)->loadParakeetModels(*folder, AudioMLPackage::ParakeetVersion::v3, {}));
    ASSERT_TRUE(models) << qPrintable(models.error().message);
    const auto again
        = await((*created)->downloadParakeetModels(AudioMLPackage::ParakeetVersion::v3, Precision::int8, {}));
    ASSERT_TRUE(again);
    // Still 1 after two requests: the second found the files in place.
    EXPECT_EQ(repository.downloadsOf(QStringLiteral("tokens.txt")), 1);
}

TEST_F(SherpaRecognizersTest, RecordingsShorterThanOneFeatureFrameGiveNoTextAndTheProgramLivesOn)
{
    // A header without samples, and a loud two milliseconds: less than the library's 25 ms frame.
    struct Recording
    {
        const char* name;
        QStringList effect;
    };
    // "trim 0 0" leaves no samples at all, and 0.002 s at 44100 Hz is about 88 samples per
    // channel.
    const Recording recordings[] = {
        { "empty.wav", { QStringLiteral("trim"), QStringLiteral("0"), QStringLiteral("0") } },
        { "blip.wav",
            { QStringLiteral("synth"), QStringLiteral("0.002"), QStringLiteral("sine"), QStringLiteral("440") } },
    };
    for (const bool paraformer : { false, true }) {
        SCOPED_TRACE(paraformer ? "paraformer" : "sensevoice");
        ASSERT_TRUE(makeStandInModel(
            paraformer ? Kind::paraformer : Kind::senseVoice, AudioMLPackage::cachedModelDirectory(paraformer)));
        // Both loaders are given no folder: they read the cache folder that was filled just above.
        const auto recognizer = paraformer ? await(package->loadParaformer(Precision::float16, {}))
                                           : await(package->loadSenseVoice(Precision::float16, {}));
        ASSERT_TRUE(recognizer) << qPrintable(recognizer.error().message);
        for (const Recording& r : recordings) {
            SCOPED_TRACE(r.name);
            const QString path = env.path(QString::fromLatin1(r.name));
            ASSERT_EQ(
                QProcess::execute(QStringLiteral("sox"),
                    QStringList { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                        QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path }
                        + r.effect),
                0);
            const auto heard = await((*recognizer)->transcribeFile(path));
            ASSERT_TRUE(heard) << qPrintable(heard.error().message);
            // The recognizer is called here without the engine that reads language tags, so its
            // text may still hold one such as <|zh|>. Tags are removed before the text is compared
            // with nothing.
            EXPECT_EQ(QString(*heard).remove(QRegularExpression(QStringLiteral("<\\|[a-z]+\\|>"))), QString());
        }
    }

    const QString folder = env.path(QStringLiteral("parakeet"));
    ASSERT_TRUE(makeStandInModel(Kind::parakeet, folder));
    const auto models = await(package->loadParakeetModels(folder, AudioMLPackage::ParakeetVersion::v3, {}));
    ASSERT_TRUE(models) << qPrintable(models.error().message);
    const auto parakeet = package->makeParakeetRecognizer(*models);
    // No samples, and 32, which is 2 ms at 16000 Hz, where a 25 ms frame takes 400.
    for (const qsizetype count : { qsizetype(0), qsizetype(32) }) {
        SCOPED_TRACE(count);
        // The constant 0.5 is not silence, so the empty text is due to the length. Each pass gets
        // a new decoder state, so the first cannot influence the second.
        const auto heard = await(parakeet->transcribe(QList<float>(count, 0.5f), parakeet->makeDecoderState(2), {}));
        ASSERT_TRUE(heard) << qPrintable(heard.error().message);
        EXPECT_EQ(*heard, QString());
    }
}
