// Re-transcription: a stored recording transcribed again with the current model, beside the
// dictation session and without touching it. The caller stores the result in the history.

#include "app/AppCoordinator.h"
#include "core/TextMetrics.h"
#include "services/notices/NotificationManager.h"
#include "services/records/RecordingFiles.h"
#include "services/settings/AppSettings.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kRetranscriptionFailedTitle = QStringLiteral("Re-Transcription Failed");
const QString kRetranscriptionCompleteTitle = QStringLiteral("Re-Transcription Complete");
} // namespace

// What one request carries from its start to its completion.
struct AppCoordinator::RetranscriptionRequest
{
    // A copy, because the answer can arrive after the caller's item is gone; its duration and
    // quality feedback are read again at completion.
    TranscriptionHistoryItem item;
    AIModel model;
    QByteArray audio;
    QDateTime start;
    RetranscriptionCompletion completion;
};

// Checks run in order, and each early exit reports nullopt through the completion before
// returning, so a caller must expect it to run inside this call. Once the checks pass, the route's
// answer goes to completeRetranscription, which reports the result.
void AppCoordinator::retranscribe(const TranscriptionHistoryItem& item, RetranscriptionCompletion completion)
{
    if (!item.audioFilePath) {
        completion(std::nullopt);
        return;
    }
    // The path comes from stored data: only a recording of ours is read, as only one is deleted.
    TranscriptionHistoryManager* history = resolveService(m_deps.historyManager);
    // This must come before the existence check and the open, so that a path outside the folder is
    // never touched. Without a history manager there is no folder to compare with, and the request
    // is refused the same way.
    if (!history || !RecordingFiles::isInside(history->recordingsDirectory(), *item.audioFilePath)) {
        showRetranscriptionFailure(
            QStringLiteral("The recording is not in Sayloren's recordings folder, so it was not read."));
        completion(std::nullopt);
        return;
    }
    if (!QFileInfo::exists(*item.audioFilePath)) {
        completion(std::nullopt);
        return;
    }
    const std::optional<AIModel> model
        = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>();
    if (!model) {
        showRetranscriptionFailure(QStringLiteral("Please select a transcription model first."));
        completion(std::nullopt);
        return;
    }
    QFile file(*item.audioFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        completion(std::nullopt);
        return;
    }
    // Shared with the callback below, so the audio and the completion live until the route has
    // answered.
    auto request = std::make_shared<RetranscriptionRequest>();
    request->item = item;
    request->model = *model;
    request->audio = file.readAll();
    // Taken after the file is read, so the latency leaves out the disk time.
    request->start = m_deps.clock.now();
    // The parameter is moved from here on; later exits must use request->completion.
    request->completion = std::move(completion);

    const AIModel chosen = *model;
    m_routes.retranscriptionRouteFor(chosen).retranscribe(chosen, request->audio,
        [self = QPointer<AppCoordinator>(this), request](std::optional<RetranscriptionAnswer> answer) {
            // With the coordinator gone the answer is dropped and the completion is not called.
            if (!self)
                return;
            // No answer at all ends without a notice, unlike an answer whose transcript holds an
            // error.
            if (!answer) {
                request->completion(std::nullopt);
                return;
            }
            self->completeRetranscription(request, std::move(answer->transcript), answer->provider, answer->model,
                answer->successNotice, answer->notices);
        });
}

void AppCoordinator::showRetranscriptionFailure(const QString& body)
{
    m_deps.notificationManager.showNotification(kRetranscriptionFailedTitle, body, false);
}

// The notices flag governs failure messages only; a success is announced whenever successNotice
// holds a text.
void AppCoordinator::completeRetranscription(const std::shared_ptr<RetranscriptionRequest>& request,
    Expected<QString> transcript, const QString& provider, const QString& modelLabel,
    const std::optional<QString>& successNotice, bool notices)
{
    if (!transcript) {
        if (notices)
            showRetranscriptionFailure(transcript.error().message);
        request->completion(std::nullopt);
        return;
    }
    // A blank transcript would replace the stored text with nothing: it counts as a failure.
    if (TextMetrics::trimmed(*transcript).isEmpty()) {
        if (notices)
            showRetranscriptionFailure(QStringLiteral("No speech was recognised."));
        request->completion(std::nullopt);
        return;
    }
    // No later stage is timed, so an answer after 4 seconds gives 4 for both latencies.
    const double latency = Clock::secondsBetween(request->start, m_deps.clock.now());
    TranscriptionProcessingMetadata metadata;
    metadata.transcriptionProvider = provider;
    metadata.transcriptionModel = modelLabel;
    metadata.audioByteCount = request->audio.size();
    metadata.recordingDuration = request->item.duration;
    metadata.transcriptionLatency = latency;
    metadata.totalLatency = latency;
    // The metadata is built afresh, so the earlier quality feedback would be lost without this
    // copy.
    if (request->item.processingMetadata)
        metadata.qualityFeedback = request->item.processingMetadata->qualityFeedback;
    if (successNotice)
        m_deps.notificationManager.showNotification(kRetranscriptionCompleteTitle, *successNotice, false);
    // The text is passed on untrimmed, as trimming served only the blank test.
    request->completion(RetranscriptionResult { *transcript, *transcript, metadata });
}
