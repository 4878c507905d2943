// Starting a dictation: what a press means in each state and the start checks; the model's
// preparation and the capture are handed to the starter.

#include "app/dictation/AppCoordinator.h"
#include "app/dictation/SessionPresenter.h"
#include "platform/SystemLog.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

namespace {
QString categoryLabel(ModelCategory category)
{
    switch (category) {
    case ModelCategory::recommended:
        return QStringLiteral("Recommended");
    case ModelCategory::local:
        return QStringLiteral("Local");
    case ModelCategory::cloud:
        return QStringLiteral("Cloud");
    case ModelCategory::comingSoon:
        return QStringLiteral("Coming Soon");
    }
    return {};
}
} // namespace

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
        if (AudioManager* audio = audioManager()) {
            audio->setOnAudioBuffer({});
            audio->setOnWhisperAudioBuffer({});
        }
        if (TextInsertionManager* insertion = textInsertionManager())
            insertion->setStreamedPrologue(QString());
        if (TranscriptionEngine* engine = transcriptionEngine())
            engine->cancelTranscription();
        hideRecordingWindow();
        if (m_take)
            m_take->finish(DictationTake::Outcome::cancelled);
        else
            returnToIdle();
        return;
    case RecordingState::Case::error:
        // The failed take has already ended; only its error is still shown.
        returnToIdle();
        return;
    }
}

void AppCoordinator::startDictation()
{
    qCInfo(debugLog, "🎤 startDictation called");
    // The Start intent calls here directly: a start during a take, a model load or a transcription
    // would tear down what is running, so only an idle session starts.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::idle)) {
        debugPrint("startDictation ignored: the session is not idle");
        return;
    }
    if (!canStartDictation()) {
        qCCritical(debugLog, "❌ canStartDictation returned false");
        return;
    }

    // Not awaited: the take goes on with the model that is current now. The manager's state lives on
    // the main thread, so the detection runs there on the next turn of the event loop.
    if (PowerModeManager* powerModes = resolveService(m_pipeline.services().powerModeManager)) {
        QPointer<PowerModeManager> manager(powerModes);
        QMetaObject::invokeMethod(
            powerModes,
            [manager] {
                if (manager)
                    static_cast<void>(manager->detectAndApplyPowerMode());
            },
            Qt::QueuedConnection);
    }

    const std::optional<AIModel> model
        = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>();
    if (!model) {
        qCCritical(debugLog, "❌ No model selected");
        reportRecordingStartFailure(QStringLiteral("Please select a transcription model in AI Models settings"));
        return;
    }

    announceStandIn(*model);

    qCInfo(debugLog, "📍 Model: %s category=%s isBuiltIn=%d useWhisper=%d", qUtf8Printable(model->name),
        qUtf8Printable(categoryLabel(model->category)), model->isBuiltIn ? 1 : 0, useWhisper() ? 1 : 0);

    m_starter.prepareAndBegin(*model);
}

void AppCoordinator::announceStandIn(const AIModel& current)
{
    std::optional<ModelManager::UnusableChoice> unusable = m_deps.modelManager->unusableChoice();
    QString standIn = current.name;
    if (m_routes.fallsBackToSystemSpeech(current)) {
        qCCritical(debugLog,
            "⚠️ Local Whisper model %s is selected but not installed/usable on disk. Falling back to System "
            "Speech.",
            qUtf8Printable(current.name));
        standIn = QStringLiteral("System Speech");
        if (!unusable)
            unusable = ModelManager::UnusableChoice { current, QStringLiteral("It is not downloaded.") };
    }
    if (!unusable) {
        m_announcedStandIn.clear();
        return;
    }
    qCInfo(debugLog, "%s cannot run, %s transcribes instead: %s", qUtf8Printable(unusable->model.name),
        qUtf8Printable(standIn), qUtf8Printable(unusable->reason));
    // Said once, not at every take; again when the reason or the chosen model changes.
    const QString announced = unusable->model.id + QLatin1Char('\n') + unusable->reason;
    if (announced == m_announcedStandIn)
        return;
    m_announcedStandIn = announced;
    m_deps.notificationManager.showNotification(QStringLiteral("Using ") + standIn,
        unusable->model.name + QStringLiteral(" is not available, so ") + standIn + QStringLiteral(" is used instead. ")
            + unusable->reason,
        false);
}

bool AppCoordinator::canStartDictation()
{
    PermissionsManager* permissions = permissionsManager();
    if (permissions && !permissions->hasMicrophonePermission()) {
        // The user presses the hotkey again once access is granted.
        permissions->requestMicrophonePermission([](bool) {});
        return false;
    }
    // Without accessibility the take still runs; delivery falls back to the clipboard. System Speech
    // asks for its own access when its take starts.
    return true;
}

void AppCoordinator::stopAtMaximumDuration()
{
    m_deps.notificationManager.showNotification(
        QStringLiteral("Recording stopped"), QStringLiteral("Reached the 30-minute maximum."), false);
    toggleDictation();
}
