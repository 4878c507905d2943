/*
 * Answers which backends belong to the on-device audio package, and words the two refusals of the
 * unavailable one.
 */
#include "services/models/AudioModelPackage.h"

bool AudioModelPackage::runs(AIModelBackend backend)
{
    return backend == AIModelBackend::parakeet || backend == AIModelBackend::senseVoice
        || backend == AIModelBackend::paraformer;
}

QCoro::Task<Expected<void>> UnavailableAudioModelPackage::prepareModel(AIModel model)
{
    // Nothing is awaited or downloaded first, so the task ends in this error for whatever model is
    // passed.
    co_return unexpected(Error(QStringLiteral("The on-device audio package that runs %1 is not available on this "
                                              "computer.")
                                   .arg(model.name)));
}

std::optional<QString> UnavailableAudioModelPackage::unavailableReason() const
{
    return QStringLiteral("The on-device audio package is not available on this computer.");
}
