// Starting a dictation: what a press means in each state, the start checks, the model's
// preparation and the local capture with the live engine the take needs.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "platform/SystemLog.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

namespace {
// A toggle-mode take starts by itself after a Whisper load only when the user is still likely to be
// waiting for it; after a longer load the press is taken as stale.
constexpr Clock::Milliseconds kAutoStartAfterLoadLimit = 10000;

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

bool isLocalBatchBackend(AIModelBackend backend)
{
    return backend == AIModelBackend::parakeet || backend == AIModelBackend::senseVoice
        || backend == AIModelBackend::paraformer;
}
} // namespace

void AppCoordinator::toggleDictation()
{
    const RecordingState state = m_deps.appState.recordingState();
    switch (state.kind()) {
    case RecordingState::Case::recording:
        // A cloud take is stopped the same way whoever asks.
        if (currentEngineKind().is(RecordingEngineKind::Case::cloud) && m_take)
            abandonCloudTake(*m_take);
        else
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
    if (PowerModeManager* powerModes = resolveService(m_resultServices.powerModeManager)) {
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

    if (model->backend == AIModelBackend::whisper && !m_deps.modelManager->isModelAvailable(*model)) {
        qCCritical(debugLog,
            "⚠️ Local Whisper model %s is selected but not installed/usable on disk. Falling back to System "
            "Speech.",
            qUtf8Printable(model->name));
        m_deps.notificationManager.showNotification(QStringLiteral("Using System Speech"),
            model->name + QStringLiteral(" is not downloaded. Falling back to System Speech."), false);
    }

    const bool whisper = useWhisper();
    qCInfo(debugLog, "📍 Model: %s category=%s isBuiltIn=%d useWhisper=%d", qUtf8Printable(model->name),
        qUtf8Printable(categoryLabel(model->category)), model->isBuiltIn ? 1 : 0, whisper ? 1 : 0);

    if (isLocalBatchBackend(model->backend)) {
        prepareLocalBatchModel(*model);
        return;
    }

    if (whisper) {
        WhisperEngine* engine = whisperEngine();
        const bool holdsModel = engine && engine->isAvailable() && engine->loadedModelName() == model->name;
        if (!holdsModel && engine) {
            const RecordingState loading = RecordingState::loadingModel(model->name);
            m_deps.appState.setRecordingState(loading);
            redrawIcon(loading);
            m_deps.notificationManager.showNotification(QStringLiteral("Setting Up Model (One-Time)"),
                QStringLiteral("Compiling ") + model->name
                    + QStringLiteral(
                        " for this computer — this takes 1-3 minutes the first time only. Future use will be instant."),
                false);
            const QDateTime loadStartedAt = m_deps.clock.now();
            QPointer<AppCoordinator> self(this);
            const AIModel loaded = *model;
            engine->loadModel(
                loaded, [self, loadStartedAt, loaded](Expected<void, WhisperEngine::WhisperError> outcome) {
                    if (self)
                        self->handleWhisperModelLoaded(outcome, loadStartedAt, loaded);
                });
            return;
        }
    }

    if (model->category == ModelCategory::cloud) {
        qCCritical(debugLog, "☁️ Cloud dictation is not available yet (%s)", qUtf8Printable(model->name));
        reportRecordingStartFailure(QStringLiteral("Cloud dictation is not available yet"));
        return;
    }
    beginRecording();
}

bool AppCoordinator::canStartDictation()
{
    PermissionsManager* permissions = permissionsManager();
    if (permissions && !permissions->hasMicrophonePermission()) {
        // The user presses the hotkey again once access is granted.
        permissions->requestMicrophonePermission([](bool) {});
        return false;
    }
    // Without accessibility the take still runs; delivery falls back to the clipboard.
    const std::optional<AIModel> model
        = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>();
    if (!model)
        return true;
    if (model->backend == AIModelBackend::appleSpeech) {
        TranscriptionEngine* engine = transcriptionEngine();
        if (engine && !engine->isPermissionGranted())
            engine->requestPermission([](bool) {});
    }
    return true;
}

void AppCoordinator::handleWhisperModelLoaded(
    Expected<void, WhisperEngine::WhisperError> outcome, const QDateTime& loadStartedAt, const AIModel& model)
{
    if (!outcome) {
        m_deps.appState.setRecordingState(RecordingState::idle());
        redrawIcon(RecordingState::idle());
        reportRecordingStartFailure(QStringLiteral("Failed to load model: ") + outcome.error().description());
        return;
    }
    m_deps.appState.setRecordingState(RecordingState::idle());

    // Start only when the user is still asking for the take.
    bool stillWanted = false;
    if (m_deps.settings.recordingMode() == RecordingMode::toggle) {
        const qint64 elapsed = loadStartedAt.msecsTo(m_deps.clock.now());
        stillWanted = elapsed < kAutoStartAfterLoadLimit;
    } else {
        ShortcutManager* shortcut = shortcutManager();
        stillWanted = shortcut && shortcut->isShortcutPressed();
    }
    if (stillWanted) {
        beginRecording();
        return;
    }
    redrawIcon(RecordingState::idle());
    m_deps.notificationManager.showNotification(QStringLiteral("Model Ready"),
        model.name + QStringLiteral(" is ready — press your shortcut to dictate."), false);
}

void AppCoordinator::prepareLocalBatchModel(const AIModel& model)
{
    m_deps.appState.setRecordingState(RecordingState::loadingModel(model.name));
    m_deps.notificationManager.showNotification(QStringLiteral("Setting Up Model"),
        QStringLiteral("Preparing ") + model.name + QStringLiteral(" — the first download may take a moment."), false);

    QPointer<AppCoordinator> self(this);
    const AIModel prepared = model;
    auto completion = [self, prepared](Expected<void> outcome) {
        if (self)
            self->handleLocalBatchModelPrepared(outcome, prepared);
    };
    LocalBatchEngine* engine = nullptr;
    switch (model.backend) {
    case AIModelBackend::parakeet:
        engine = resolveService(m_deps.parakeetEngine);
        break;
    case AIModelBackend::senseVoice:
        engine = resolveService(m_deps.senseVoiceEngine);
        break;
    case AIModelBackend::paraformer:
        engine = resolveService(m_deps.paraformerEngine);
        break;
    default:
        break;
    }
    if (!engine) {
        completion(unexpected(ParakeetError::unsupportedModel(model.id).toError()));
        return;
    }
    engine->loadModel(model, completion);
}

void AppCoordinator::handleLocalBatchModelPrepared(Expected<void> outcome, const AIModel& model)
{
    // The engine may complete at once, inside prepareLocalBatchModel: continue on a later turn.
    QMetaObject::invokeMethod(
        this,
        [this, outcome, model] {
            m_deps.appState.setRecordingState(RecordingState::idle());
            if (outcome) {
                beginRecording();
                return;
            }
            reportRecordingStartFailure(
                model.name + QStringLiteral(" could not be loaded: ") + outcome.error().message);
        },
        Qt::QueuedConnection);
}

void AppCoordinator::beginRecording()
{
    qCInfo(debugLog, "🔴 beginRecording called, useWhisper=%d", useWhisper() ? 1 : 0);
    DictationTake& take = beginTake();
    if (const std::optional<AIModel> model
        = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>()) {
        take.beginRecordingPhase(*model);
        take.setSession(RecordingSession::make(*model, useWhisper()));
    }
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markRecordingStarted();
    if (SoundManager* sounds = resolveService(m_deps.soundManager))
        sounds->playStartSound();
    m_deps.appState.setRecordingState(RecordingState::recording());

    SystemAudioManager* systemAudio = resolveService(m_deps.systemAudioManager);
    if (m_deps.settings.muteBackgroundAudio() && systemAudio) {
        systemAudio->muteOutputDevices();
        take.didMuteSystemOutput = true;
    }
    showRecordingWindow();

    AudioManager* audio = audioManager();
    const RecordingEngineKind kind = currentEngineKind();
    if (audio)
        audio->setAccumulateWhisperSamples(kind.is(RecordingEngineKind::Case::fluidBatch));

    const AudioManager::StartOutcome started
        = audio ? audio->startRecording() : AudioManager::StartOutcome::failed(QStringLiteral("No capture service"));
    if (!started.isStarted()) {
        restoreMutedOutput(take);
        hideRecordingWindow();
        // A missing microphone is reported by the capture service itself.
        take.finish(DictationTake::Outcome::notStarted);
        return;
    }

    // The cap belongs to this take and acts only while it records.
    audio->setOnMaxDurationReached([self = QPointer<AppCoordinator>(this), owner = QPointer<DictationTake>(&take)] {
        if (self && owner && self->m_take == owner
            && self->m_deps.appState.recordingState().is(RecordingState::Case::recording))
            self->stopAtMaximumDuration();
    });

    // The buffer hooks run on the capture's threads: they touch nothing of the coordinator and only
    // hand each buffer to the engine, a process-wide service that outlives every take.
    switch (kind.kind()) {
    case RecordingEngineKind::Case::whisper:
        if (WhisperEngine* engine = whisperEngine()) {
            engine->startStreamingTranscription(resultCallback(&take, &AppCoordinator::handleWhisperResult));
            // An engine that cannot stream may say so at once; its failure has already ended the take.
            if (!m_deps.appState.recordingState().is(RecordingState::Case::recording))
                return;
            audio->setOnAudioBuffer({});
            audio->setOnWhisperAudioBuffer([engine](const AudioBuffer& buffer) { engine->appendAudioBuffer(buffer); });
        }
        break;
    case RecordingEngineKind::Case::appleSpeech: {
        TranscriptionEngine* engine = transcriptionEngine();
        const std::optional<AudioFormat> format = audio->recordingFormat();
        // Without an input format the take records on without live text; the safety timer ends it.
        if (engine && format) {
            engine->startLiveTranscription(*format, resultCallback(&take, &AppCoordinator::handleAppleSpeechResult));
            if (!m_deps.appState.recordingState().is(RecordingState::Case::recording))
                return;
            audio->setOnWhisperAudioBuffer({});
            audio->setOnAudioBuffer([engine](const AudioBuffer& buffer) { engine->appendAudioBuffer(buffer); });
        }
        break;
    }
    case RecordingEngineKind::Case::fluidBatch:
    case RecordingEngineKind::Case::cloud:
        break;
    }
    redrawIcon(RecordingState::recording());
}

void AppCoordinator::stopAtMaximumDuration()
{
    m_deps.notificationManager.showNotification(
        QStringLiteral("Recording stopped"), QStringLiteral("Reached the 30-minute maximum."), false);
    toggleDictation();
}
