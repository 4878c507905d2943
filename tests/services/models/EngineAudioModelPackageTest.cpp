/*
 * Checks how EngineAudioModelPackage answers questions about on-device models by passing them on.
 * Whether files are there, and in which folders, comes from the audio package; preparing a model
 * is the work of the engine for its backend. A fake audio package lies under both, so what a test
 * sets on it shows in the package's answers and in the engines' state.
 */
#include "services/models/EngineAudioModelPackage.h"

#include "services/recognition/PackageFileEngines.h"
#include "services/recognition/PackageParakeetEngine.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAudioMLPackage.h"

#include <gtest/gtest.h>

namespace {

// Fills in only what identifies the model and its backend; the other fields keep their defaults.
AIModel catalogModel(const QString& id, AIModelBackend backend)
{
    AIModel model;
    model.id = id;
    model.name = id;
    model.backend = backend;
    return model;
}

namespace engine_audio_models {
const AIModel parakeetModel = catalogModel(QStringLiteral("parakeet-tdt-0.6b-v3"), AIModelBackend::parakeet);
const AIModel senseVoiceModel = catalogModel(QStringLiteral("sensevoice-small"), AIModelBackend::senseVoice);
const AIModel paraformerModel = catalogModel(QStringLiteral("paraformer-large-zh"), AIModelBackend::paraformer);
} // namespace engine_audio_models
using namespace engine_audio_models;

} // namespace

// With nothing cached every answer is no, also for a Parakeet id that belongs to no version. Then
// each backend has to ask about its own files: one cached version and one cached file model must
// not make SenseVoice look present.
TEST(EngineAudioModelPackageTest, FilesPresentAreThePackagesOwnChecks)
{
    TestEnvironment env;
    FakeAudioMLPackage audio;
    EngineAudioModelPackage package(audio);
    EXPECT_FALSE(package.hasModelFiles(parakeetModel));
    EXPECT_FALSE(package.hasModelFiles(senseVoiceModel));
    EXPECT_FALSE(package.hasModelFiles(paraformerModel));
    EXPECT_FALSE(package.hasModelFiles(catalogModel(QStringLiteral("parakeet-unknown"), AIModelBackend::parakeet)));

    audio.cachedParakeetVersions = { AudioMLPackage::ParakeetVersion::v3 };
    // The file models are told apart by a flag. With only true cached, Paraformer is present and
    // SenseVoice is not.
    audio.cachedFileModels = { true };
    EXPECT_TRUE(package.hasModelFiles(parakeetModel));
    EXPECT_FALSE(package.hasModelFiles(senseVoiceModel));
    EXPECT_TRUE(package.hasModelFiles(paraformerModel));
    EXPECT_TRUE(
        audio.calls.contains(QStringLiteral("parakeetModelsExist(%1, v3, int8)")
                                 .arg(AudioMLPackage::parakeetRepositoryFolder(AudioMLPackage::ParakeetVersion::v3))));

    EXPECT_EQ(package.cacheFolders(paraformerModel), QStringList { AudioMLPackage::cachedModelDirectory(true) });
    EXPECT_EQ(package.cacheFolders(parakeetModel),
        QStringList { AudioMLPackage::parakeetRepositoryFolder(AudioMLPackage::ParakeetVersion::v3) });
}

// Preparation needs setEngines first. Without it the call returns an error that names the model;
// with it, success shows as the engine becoming available.
TEST(EngineAudioModelPackageTest, PreparationIsTheEnginesAndWaitsForTheEngines)
{
    TestEnvironment env;
    FakeAudioMLPackage audio;
    EngineAudioModelPackage package(audio);

    const Expected<void> early = await(package.prepareModel(senseVoiceModel));
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.error().message.contains(QLatin1String("sensevoice-small")));

    // The engines share the fake with the package. The package is given their addresses, so they
    // have to live as long as preparations run.
    PackageParakeetEngine parakeet(audio);
    PackageSenseVoiceEngine senseVoice(audio);
    PackageParaformerEngine paraformer(audio);
    package.setEngines({ &parakeet, &senseVoice, &paraformer });

    EXPECT_TRUE(await(package.prepareModel(senseVoiceModel)));
    EXPECT_TRUE(senseVoice.isAvailable());
    EXPECT_TRUE(await(package.prepareModel(parakeetModel)));
    EXPECT_TRUE(parakeet.isAvailable());

    // The engine's error must come through word for word, and the engine must not count as
    // available after it.
    audio.fileModelFailure = Error(QStringLiteral("The model repository lacks some of the model's files."));
    const Expected<void> failed = await(package.prepareModel(paraformerModel));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "The model repository lacks some of the model's files.");
    EXPECT_FALSE(paraformer.isAvailable());
}
