#include "app/delegate/AppIntents.h"

#include "app/dictation/AppCoordinator.h"
#include "platform/Pasteboard.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppState.h"

AppIntents::AppIntents(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{ }

void AppIntents::perform(IntentServer::Intent intent, const IntentServer::Reply& reply)
{
    switch (intent) {
    case IntentServer::Intent::toggleDictation:
        toggleDictation(reply);
        return;
    case IntentServer::Intent::startDictation:
        answerStart([this] { m_deps.coordinator.startDictation(); }, kListeningDialog, reply);
        return;
    case IntentServer::Intent::stopDictation:
        m_deps.coordinator.stopDictation();
        reply({ kStoppedDialog, true });
        return;
    case IntentServer::Intent::copyLastTranscript:
        reply(copyLastTranscript());
        return;
    }
    reply({ QString(), false });
}

QString AppIntents::startRefusedDialog(const QString& reason)
{
    if (reason.isEmpty())
        return kStartRefusedDialog;
    return kStartRefusedDialog.chopped(1) + QStringLiteral(": ") + reason;
}

void AppIntents::toggleDictation(const IntentServer::Reply& reply)
{
    const RecordingState before = m_deps.appState.recordingState();
    if (before.is(RecordingState::Case::idle)) {
        answerStart([this] { m_deps.coordinator.toggleDictation(); }, kToggledDialog, reply);
        return;
    }
    m_deps.coordinator.toggleDictation();
    switch (before.kind()) {
    case RecordingState::Case::recording:
    case RecordingState::Case::processing:
        // The take stopped (a stuck transcription is let go).
        reply({ kToggledDialog, true });
        return;
    case RecordingState::Case::loadingModel:
        reply({ startRefusedDialog(before.payload() + QStringLiteral(" is still loading.")), false });
        return;
    case RecordingState::Case::idle:
    case RecordingState::Case::error:
        // The press only put away the last take's error.
        break;
    }
    reply({ kStartRefusedDialog, false });
}

void AppIntents::answerStart(
    const std::function<void()>& start, const QString& listening, const IntentServer::Reply& reply)
{
    // What the start says when it fails, heard until the answer is given; the watch ends with it.
    struct Pending
    {
        IntentServer::Reply reply;
        QString reason;
        bool answered = false;
    };
    auto pending = std::make_shared<Pending>(Pending { reply, {}, false });
    auto* watch = new QObject(&m_deps.coordinator);
    const auto answer = [pending, watch](const IntentServer::Answer& given) {
        if (std::exchange(pending->answered, true))
            return;
        watch->deleteLater();
        pending->reply(given);
    };
    QObject::connect(&m_deps.coordinator, &AppCoordinator::recordingStartFailed, watch,
        [pending](const QString& message) { pending->reason = message; });

    start();
    const RecordingState state = m_deps.appState.recordingState();
    if (state.is(RecordingState::Case::recording)) {
        answer({ listening, true });
        return;
    }
    if (!state.is(RecordingState::Case::loadingModel)) {
        answer({ startRefusedDialog(pending->reason), false });
        return;
    }

    // The take starts, or fails, once the model has loaded. A load passes through idle on its way
    // to the take, so the outcome is read once that turn of the event loop is over.
    AppState& appState = m_deps.appState;
    QObject::connect(&appState, &AppState::recordingStateChanged, watch,
        [&appState, watch, pending, answer, listening](const RecordingState& changed) {
            if (changed.is(RecordingState::Case::loadingModel))
                return;
            QMetaObject::invokeMethod(
                watch,
                [&appState, pending, answer, listening] {
                    if (appState.recordingState().is(RecordingState::Case::recording))
                        answer({ listening, true });
                    else
                        answer({ startRefusedDialog(pending->reason), false });
                },
                Qt::QueuedConnection);
        });
    // A Whisper load that takes longer no longer starts the take by itself; an on-device model's
    // preparation (maybe its first download) still does once it is ready.
    const QString model = state.payload();
    AppCoordinator& coordinator = m_deps.coordinator;
    m_deps.clock.callAfter(kLoadWaitMs, watch, [answer, model, &coordinator] {
        if (coordinator.currentModelBeginsAfterAnyLoad())
            answer({ QStringLiteral("Sayloren starts listening once %1 has loaded.").arg(model), true });
        else
            answer({ startRefusedDialog(model + QStringLiteral(" is still loading.")), false });
    });
}

IntentServer::Answer AppIntents::copyLastTranscript()
{
    const std::optional<QString> text = lastTranscriptText(m_deps.history.transcriptions());
    if (!text)
        return { kNothingToCopyDialog, false };
    m_deps.pasteboard.setString(*text);
    return { kCopiedDialog, true };
}

std::optional<QString> AppIntents::lastTranscriptText(const QList<TranscriptionHistoryItem>& transcriptions)
{
    const TranscriptionHistoryItem* newest = newestTranscript(transcriptions);
    if (!newest)
        return std::nullopt;
    const QString text = newest->text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
