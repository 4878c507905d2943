// Starting and stopping a dictation: what a press means in each state and the checks around a take;
// the model's preparation and the capture are handed to the starter, the rest of a stop to the stopper.

#include "app/dictation/AppCoordinator.h"
#include "app/dictation/SessionPresenter.h"
#include "platform/SystemLog.h"
#include "services/audio/AudioManager.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>

void AppCoordinator::toggleDictation()
{
    const RecordingState state = m_deps.appState.recordingState();
    switch (state.kind()) {
    case RecordingState::Case::recording:
        stopDictation();
        return;
    case RecordingState::Case::idle:
        startDictation();
        return;
    case RecordingState::Case::loadingModel:
        m_deps.notificationManager.showNotification(
            QStringLiteral("Please Wait"), state.payload() + QStringLiteral(" is still loading..."), false);
        return;
    case RecordingState::Case::processing:
        // A take still being transcribed, or stuck: the user asked for a clean slate.
        m_deps.audioManager.setOnAudioBuffer({});
        m_deps.audioManager.setOnWhisperAudioBuffer({});
        m_deps.textInsertionManager.setStreamedPrologue(QString());
        m_deps.transcriptionEngine.cancelTranscription();
        // Given up before its audio reached the engine, a take's live engine would run on for it.
        if (DictationTake* running = take())
            m_routes.routeFor(*running).cancel(*running);
        m_slot.hideRecordingWindow();
        if (DictationTake* running = take())
            running->finish(DictationTake::Outcome::cancelled);
        else
            m_slot.returnToIdle();
        return;
    case RecordingState::Case::error:
        // The failed take has already ended; only its error is still shown.
        m_slot.returnToIdle();
        return;
    }
}

void AppCoordinator::startDictation()
{
    qCInfo(debugLog, "startDictation called");
    // The Start intent calls here directly: a start during a take, a model load or a transcription
    // would tear down what is running, so only an idle session starts.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::idle)) {
        debugPrint("startDictation ignored: the session is not idle");
        return;
    }
    if (!canStartDictation()) {
        qCCritical(debugLog, "canStartDictation returned false");
        return;
    }

    // Not awaited: the take goes on with the model that is current now. The manager's state lives on
    // the main thread, so the detection runs there on the next turn of the event loop.
    PowerModeManager& powerModes = m_deps.powerModeManager();
    QMetaObject::invokeMethod(
        &powerModes, [&powerModes] { static_cast<void>(powerModes.detectAndApplyPowerMode()); }, Qt::QueuedConnection);

    const std::optional<AIModel> model = m_deps.modelManager.currentModel();
    if (!model) {
        qCCritical(debugLog, "No model selected");
        reportRecordingStartFailure(QStringLiteral("Please select a transcription model in AI Models settings"));
        return;
    }

    m_starter.prepareAndBegin(*model);
}

bool AppCoordinator::canStartDictation()
{
    PermissionsManager& permissions = m_deps.permissionsManager;
    if (!permissions.hasMicrophonePermission()) {
        // A microphone connected since the last check counts at once (the request confirms an access
        // already given). One the user still has to allow starts nothing: the hotkey is pressed again
        // once access is granted. Without one to record from, the press says so as the capture would.
        QPointer<AppCoordinator> self(this);
        permissions.requestMicrophonePermission([self](bool granted) {
            if (!granted && self)
                self->reportNoMicrophone();
        });
        if (!permissions.hasMicrophonePermission())
            return false;
    }
    // Without accessibility the take still runs; delivery falls back to the clipboard. System Speech
    // asks for its own access when its take starts.
    return true;
}

void AppCoordinator::reportNoMicrophone()
{
    m_deps.notificationManager.showNotification(
        AudioManager::noMicrophoneTitle, AudioManager::noMicrophoneMessage, false);
    m_deps.errorLogger.logError(Error(AudioManager::noInputDeviceReason, -1), QStringLiteral("Recording"));
    emit recordingStartFailed(AudioManager::noInputDeviceReason);
}

void AppCoordinator::stopAtMaximumDuration()
{
    m_deps.notificationManager.showNotification(
        QStringLiteral("Recording stopped"), QStringLiteral("Reached the 30-minute maximum."), false);
    toggleDictation();
}

void AppCoordinator::stopDictation()
{
    // The Stop intent calls here directly: outside a recording there is nothing to stop, and a stop
    // during processing would fail the take whose transcript is on its way.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording)) {
        debugPrint("stopDictation ignored: the session is not recording");
        return;
    }
    if (!take()) {
        debugPrint("stopDictation found a recording without a take");
        m_slot.returnToIdle();
        return;
    }
    m_stopper.stop(*take(), std::exchange(suppressNextNoSpeechNotice, false));
}
