/*
 * Decides which on-device audio package callers reach, builds the paths of its model folders, and
 * implements the fallback that refuses all work. shared() returns the package last given to
 * setShared(), or the fallback while that is null. The folder functions only compose paths under
 * modelsFolder() and touch no model file. In the fallback, coroutines end with an error carrying
 * message(), while the calls that cannot carry an error answer null or false.
 */
#include "platform/AudioMLPackage.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Borrowed: nothing here deletes it, so a package must outlive its time in this pointer.
AudioMLPackage* g_sharedPackage = nullptr;
} // namespace

AudioMLPackage& AudioMLPackage::shared()
{
    // Made on the first call and never deleted, so references to it stay valid until the process
    // ends. A reference taken earlier does not follow a later setShared().
    static UnavailableAudioMLPackage* unavailable = new UnavailableAudioMLPackage;
    return g_sharedPackage ? *g_sharedPackage : *unavailable;
}

void AudioMLPackage::setShared(AudioMLPackage* package)
{
    g_sharedPackage = package;
}

QString AudioMLPackage::modelsFolder()
{
    // dir() steps up to the data folder's parent: a data folder of /x/app gives
    // /x/sherpa-onnx/Models.
    return QDir::cleanPath(QFileInfo(AppPaths::dataDir()).dir().filePath(QStringLiteral("sherpa-onnx/Models")));
}

UnavailableAudioMLPackage::UnavailableAudioMLPackage(QString reason, QObject* parent)
    : AudioMLPackage(parent)
    , m_reason(std::move(reason))
{ }

QString UnavailableAudioMLPackage::unavailableMessage()
{
    return QStringLiteral("The on-device audio models are not available on this computer.");
}

QString UnavailableAudioMLPackage::message() const
{
    return m_reason.isEmpty() ? unavailableMessage() : unavailableMessage() + QLatin1Char(' ') + m_reason;
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>>>
UnavailableAudioMLPackage::makeVoiceActivityManager(VoiceActivityOptions, ProgressHandler)
{
    co_return unexpected(Error(message()));
}

QString AudioMLPackage::parakeetRepositoryFolder(ParakeetVersion version)
{
    QString repository;
    switch (version) {
    case ParakeetVersion::v2:
        repository = QStringLiteral("parakeet-tdt-0.6b-v2");
        break;
    case ParakeetVersion::v3:
        repository = QStringLiteral("parakeet-tdt-0.6b-v3");
        break;
    case ParakeetVersion::tdtCtc110m:
        repository = QStringLiteral("parakeet-tdt-ctc-110m");
        break;
    case ParakeetVersion::japanese:
        repository = QStringLiteral("parakeet-ja-0.6b");
        break;
    }
    return QDir(modelsFolder()).filePath(repository);
}

QString AudioMLPackage::cachedModelDirectory(bool paraformer)
{
    return QDir(modelsFolder())
        .filePath(paraformer ? QStringLiteral("paraformer-large-zh") : QStringLiteral("sensevoice-small"));
}

QCoro::Task<Expected<QString>> UnavailableAudioMLPackage::downloadParakeetModels(
    ParakeetVersion, EncoderPrecision, ProgressHandler)
{
    co_return unexpected(Error(message()));
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::ParakeetModels>>> UnavailableAudioMLPackage::loadParakeetModels(
    QString, ParakeetVersion, ProgressHandler)
{
    co_return unexpected(Error(message()));
}

std::shared_ptr<AudioMLPackage::ParakeetRecognizer> UnavailableAudioMLPackage::makeParakeetRecognizer(
    std::shared_ptr<ParakeetModels>)
{
    // This signature has no room for an error, so callers must test for null before using the
    // recognizer.
    return nullptr;
}

bool UnavailableAudioMLPackage::parakeetModelsExist(const QString&, ParakeetVersion, EncoderPrecision) const
{
    return false;
}

bool UnavailableAudioMLPackage::fileModelExists(bool) const
{
    return false;
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> UnavailableAudioMLPackage::loadSenseVoice(
    EncoderPrecision, ProgressHandler)
{
    co_return unexpected(Error(message()));
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::FileRecognizer>>> UnavailableAudioMLPackage::loadParaformer(
    EncoderPrecision, ProgressHandler)
{
    co_return unexpected(Error(message()));
}
