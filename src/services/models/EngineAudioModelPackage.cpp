/*
 * Answers questions about on-device audio models, and prepares them, by choosing on the model's
 * backend. The files-present check and the cache folders come from the audio package and need no
 * engine, so they work before setEngines is called. Preparation goes through the matching engine
 * and fails without one. A model of any other backend has no files, no folders and no engine here.
 */
#include "services/models/EngineAudioModelPackage.h"

#include "services/recognition/PackageParakeetEngine.h"

namespace {

// The precision the Parakeet engine asks the package for.
constexpr auto kParakeetPrecision = AudioMLPackage::EncoderPrecision::int8;

} // namespace

EngineAudioModelPackage::EngineAudioModelPackage(AudioMLPackage& package)
    : m_package(package)
{ }

void EngineAudioModelPackage::setEngines(Engines engines)
{
    m_parakeet = engines.parakeet;
    m_senseVoice = engines.senseVoice;
    m_paraformer = engines.paraformer;
}

bool EngineAudioModelPackage::hasModelFiles(const AIModel& model) const
{
    switch (model.backend) {
    case AIModelBackend::parakeet: {
        // An id that gives no Parakeet version counts as not installed; the short circuit keeps an
        // empty version from being read.
        const auto version = PackageParakeetEngine::modelVersion(model.id);
        return version
            && m_package.parakeetModelsExist(
                AudioMLPackage::parakeetRepositoryFolder(*version), *version, kParakeetPrecision);
    }
    case AIModelBackend::senseVoice:
        // The flag picks the model, false for SenseVoice and true for Paraformer, and cacheFolders
        // has to use the same values, or the storage figures would count the wrong folder.
        return m_package.fileModelExists(false);
    case AIModelBackend::paraformer:
        return m_package.fileModelExists(true);
    default:
        return false;
    }
}

QStringList EngineAudioModelPackage::cacheFolders(const AIModel& model) const
{
    switch (model.backend) {
    case AIModelBackend::parakeet:
        if (const auto version = PackageParakeetEngine::modelVersion(model.id))
            return { AudioMLPackage::parakeetRepositoryFolder(*version) };
        return {};
    case AIModelBackend::senseVoice:
        return { AudioMLPackage::cachedModelDirectory(false) };
    case AIModelBackend::paraformer:
        return { AudioMLPackage::cachedModelDirectory(true) };
    default:
        return {};
    }
}

QCoro::Task<Expected<void>> EngineAudioModelPackage::prepareModel(AIModel model)
{
    QPointer<LocalBatchEngine> engine;
    if (model.backend == AIModelBackend::parakeet)
        engine = m_parakeet;
    else if (model.backend == AIModelBackend::senseVoice)
        engine = m_senseVoice;
    else if (model.backend == AIModelBackend::paraformer)
        engine = m_paraformer;
    // The pointer is null for an unknown backend, for an engine never given and for one destroyed
    // since, so this one test covers all three.
    if (!engine) {
        co_return unexpected(Error(
            QStringLiteral("The on-device engine that runs %1 is not available on this computer.").arg(model.name)));
    }
    co_return co_await engine->prepareModel(model);
}
