#include "platform/AudioMLPackage.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

AudioMLPackage& AudioMLPackage::shared()
{
    static AudioMLPackage* package = new UnavailableAudioMLPackage;
    return *package;
}

QString AudioMLPackage::modelsFolder()
{
    return QDir::cleanPath(QFileInfo(AppPaths::dataDir()).dir().filePath(QStringLiteral("sherpa-onnx/Models")));
}

QString UnavailableAudioMLPackage::unavailableMessage()
{
    return QStringLiteral("The on-device audio models are not available on this computer.");
}

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>>>
UnavailableAudioMLPackage::makeVoiceActivityManager(VoiceActivityOptions, ProgressHandler)
{
    co_return unexpected(Error(unavailableMessage()));
}
