// TEST DOUBLE of the result pipeline's entry points (see ResultPipelineDouble.h).

#include "app/dictation/ResultPipelineDouble.h"

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"

QList<ResultPipelineDouble::Delivery> ResultPipelineDouble::deliveries;
QStringList* ResultPipelineDouble::log = nullptr;

// Empties the recorded deliveries and sets the log to write to. The pointer is only borrowed, so
// the list must outlive the deliveries that follow, or reset(nullptr) must be called first.
void ResultPipelineDouble::reset(QStringList* sharedLog)
{
    deliveries.clear();
    log = sharedLog;
}

namespace {
void note(ResultPipelineDouble::Delivery delivery)
{
    // The log is optional; without one only the delivery is kept. Its entry is built before the
    // move below, which takes the strings out of delivery.
    if (ResultPipelineDouble::log)
        ResultPipelineDouble::log->append(QStringLiteral("%1(%2)").arg(delivery.handler, delivery.text));
    ResultPipelineDouble::deliveries.append(std::move(delivery));
}
} // namespace

void AppCoordinator::handleWhisperResult(Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result)
{
    // On failure the error's description takes the text's place and the result stays
    // default-constructed.
    if (result)
        note({ QStringLiteral("handleWhisperResult"), true, result->outputText, *result });
    else
        note({ QStringLiteral("handleWhisperResult"), false, result.error().description(), {} });
}

void AppCoordinator::handleAppleSpeechResult(Expected<QString, TranscriptionEngine::TranscriptionError> result)
{
    if (result)
        note({ QStringLiteral("handleAppleSpeechResult"), true, *result, {} });
    else
        note({ QStringLiteral("handleAppleSpeechResult"), false, result.error().description(), {} });
}
