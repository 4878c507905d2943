// Re-transcription: a stored recording transcribed again with the current model, beside the
// dictation session and without touching it. The caller stores the result in the history.

#include "app/dictation/Retranscriber.h"

#include "core/TextMetrics.h"
#include "services/notices/NotificationManager.h"
#include "services/records/RecordingFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {
const QString kRetranscriptionFailedTitle = QStringLiteral("Re-Transcription Failed");
const QString kRetranscriptionCompleteTitle = QStringLiteral("Re-Transcription Complete");
} // namespace

// What one request carries from its start to its completion.
struct Retranscriber::Request
{
    // A copy, because the caller's item is only borrowed for the call while the answer may come
    // later.
    TranscriptionHistoryItem item;
    AIModel model;
    QByteArray audio;
    QDateTime start;
    Completion completion;
};

Retranscriber::Retranscriber(const SessionDependencies& session, RecognitionRoutes& routes, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_routes(routes)
{ }

// Each check that fails ends the request with an empty completion and returns. A path outside the
// recordings folder and a missing model also notify the user; a missing path, a missing file and a
// file that does not open stay silent. The completion is moved into the request only after the
// last of these early returns.
void Retranscriber::retranscribe(const TranscriptionHistoryItem& item, Completion completion)
{
    if (!item.audioFilePath) {
        completion(std::nullopt);
        return;
    }
    // The path comes from stored data: only a recording of ours is read, as only one is deleted.
    if (!RecordingFiles::isInside(m_session.historyManager.recordingsDirectory(), *item.audioFilePath)) {
        showFailure(QStringLiteral("The recording is not in Sayloren's recordings folder, so it was not read."));
        completion(std::nullopt);
        return;
    }
    if (!QFileInfo::exists(*item.audioFilePath)) {
        completion(std::nullopt);
        return;
    }
    const std::optional<AIModel> model = m_session.modelManager.currentModel();
    if (!model) {
        showFailure(QStringLiteral("Please select a transcription model first."));
        completion(std::nullopt);
        return;
    }
    QFile file(*item.audioFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        completion(std::nullopt);
        return;
    }
    // Shared with the callback, so the audio passed by reference and the completion live for as
    // long as the route keeps that callback.
    auto request = std::make_shared<Request>();
    request->item = item;
    request->model = *model;
    request->audio = file.readAll();
    // Taken after the file is read, so the latency leaves out the disk time.
    request->start = m_session.clock.now();
    request->completion = std::move(completion);

    const AIModel chosen = *model;
    m_routes.retranscriptionRouteFor(chosen).retranscribe(chosen, request->audio,
        [self = QPointer<Retranscriber>(this), request](std::optional<RetranscriptionAnswer> answer) {
            // Once this object is gone the completion is not called either, so a caller must not
            // wait for it beyond that point.
            if (!self)
                return;
            if (!answer) {
                request->completion(std::nullopt);
                return;
            }
            self->complete(request, std::move(answer->transcript), answer->provider, answer->model,
                answer->successNotice, answer->notices);
        });
}

void Retranscriber::showFailure(const QString& body)
{
    m_session.notificationManager.showNotification(kRetranscriptionFailedTitle, body, false);
}

void Retranscriber::complete(const std::shared_ptr<Request>& request, Expected<QString> transcript,
    const QString& provider, const QString& modelLabel, const std::optional<QString>& successNotice, bool notices)
{
    if (!transcript) {
        // The flag silences failures only; a success is announced whenever successNotice holds a
        // text.
        if (notices)
            showFailure(transcript.error().message);
        request->completion(std::nullopt);
        return;
    }
    // A blank transcript would replace the stored text with nothing: it counts as a failure.
    if (TextMetrics::trimmed(*transcript).isEmpty()) {
        if (notices)
            showFailure(QStringLiteral("No speech was recognised."));
        request->completion(std::nullopt);
        return;
    }
    // A request started at 12:00:00 and completed at 12:00:04 stores 4 in both latency fields,
    // since transcription is the only step timed here.
    const double latency = Clock::secondsBetween(request->start, m_session.clock.now());
    TranscriptionProcessingMetadata metadata;
    metadata.transcriptionProvider = provider;
    metadata.transcriptionModel = modelLabel;
    metadata.audioByteCount = request->audio.size();
    // The duration is carried over from the history item, not measured from the audio.
    metadata.recordingDuration = request->item.duration;
    metadata.transcriptionLatency = latency;
    metadata.totalLatency = latency;
    // The metadata is built anew, so feedback already given on the item would be missing from the
    // result without this copy.
    if (request->item.processingMetadata)
        metadata.qualityFeedback = request->item.processingMetadata->qualityFeedback;
    if (successNotice)
        m_session.notificationManager.showNotification(kRetranscriptionCompleteTitle, *successNotice, false);
    // The trimming above serves only the blank test: the transcript goes out as received, in both
    // text fields.
    request->completion(RetranscriptionResult { *transcript, *transcript, metadata });
}
