#include "platform/WhisperPackage.h"

WhisperPackage& WhisperPackage::shared()
{
    static WhisperPackage* package = new UnavailableWhisperPackage;
    return *package;
}

QString UnavailableWhisperPackage::unavailableMessage()
{
    return QStringLiteral("The Whisper library is not available on this computer.");
}

QCoro::Task<Expected<std::shared_ptr<WhisperPackage::Pipeline>>> UnavailableWhisperPackage::loadPipeline(
    PipelineOptions)
{
    co_return unexpected(Error(unavailableMessage()));
}
