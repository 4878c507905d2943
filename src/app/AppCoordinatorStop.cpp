// Stopping a local take: the capture ends, what the start changed is restored, takes without speech
// are dropped and the transcript is finished in the way of the take's engine.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "platform/SystemLog.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppState.h"

#include <charconv>

namespace {
// The voice-activity history is judged at the capture's hardware rate.
constexpr double kVADSampleRate = 48000;
// The safety timer gives a take twice its length to produce a transcript, within these bounds.
constexpr double kMinimumProcessingTimeout = 15;
constexpr double kMaximumProcessingTimeout = 60;
// Names a batch model when neither the take nor the current model gives one.
const QString kOnDeviceAudioPackageLabel = QStringLiteral("sherpa-onnx");

QString batchProviderLabel(const QString& backend)
{
    if (backend == QLatin1String("senseVoice"))
        return QStringLiteral("SenseVoice");
    if (backend == QLatin1String("paraformer"))
        return QStringLiteral("Paraformer");
    return QStringLiteral("Parakeet");
}

// The shortest text that reads back as the same value.
QString shortestDecimal(float value)
{
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(written.ptr - buffer));
}

QString shortestDecimal(double value)
{
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(written.ptr - buffer));
}
} // namespace

double AppCoordinator::processingTimeout(double duration)
{
    return std::max(std::min(duration * 2, kMaximumProcessingTimeout), kMinimumProcessingTimeout);
}

void AppCoordinator::stopDictation()
{
    // The Stop intent calls here directly: outside a recording there is nothing to stop, and a stop
    // during processing would fail the take whose transcript is on its way.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording)) {
        debugPrint("stopDictation ignored: the session is not recording");
        return;
    }
    if (currentEngineKind().is(RecordingEngineKind::Case::cloud)) {
        abandonCloudTake();
        return;
    }
    qCInfo(debugLog, "🛑 stopDictation called, useWhisper=%d", useWhisper() ? 1 : 0);
    // The text goes where the user was when they stopped, not where the focus is when it is ready.
    m_targetWindow = textInsertionManager() ? textInsertionManager()->frontWindow() : TargetWindow {};

    const bool discarded = suppressNextNoSpeechNotice;
    suppressNextNoSpeechNotice = false;
    if (!discarded) {
        if (SoundManager* sounds = resolveService(m_deps.soundManager))
            sounds->playStopSound();
    }
    m_deps.appState.setRecordingState(RecordingState::processing());
    hideRecordingWindow();

    const RecordingEngineKind kind = currentEngineKind();
    AudioManager* audio = audioManager();
    const std::optional<QByteArray> bytes = endCapture(captureTargetFor(kind));

    // Ends a take that produces no transcript: no notice beyond the caller's, no timer.
    const auto closeWithoutTranscript = [this] {
        m_deps.appState.setRecordingState(RecordingState::idle());
        m_deps.appState.setRecordingStatusDetail(std::nullopt);
        resetProcessingMetadata();
        m_activeRecordingSession.reset();
        redrawIcon(RecordingState::idle());
    };

    if (discarded) {
        // Late live results of the take are dropped.
        if (WhisperEngine* whisper = whisperEngine())
            whisper->resetStreamingSession();
        if (TranscriptionEngine* engine = transcriptionEngine())
            engine->cancelTranscription();
        if (TextInsertionManager* insertion = textInsertionManager())
            insertion->setStreamedPrologue(QString());
        lastRecordedAudioData.reset();
        closeWithoutTranscript();
        return;
    }

    lastRecordedAudioData = bytes;
    const double duration = audio ? audio->lastRecordingDuration() : 0.0;
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markRecordingEnded(0, duration);

    VADManager* vad = resolveService(m_deps.vadManager);
    if (vad && vad->config().enabled) {
        const QList<VADManager::SpeechProbability> history
            = audio ? audio->recordedVADHistory() : QList<VADManager::SpeechProbability>();
        const bool noSpeech = history.isEmpty() || !vad->analyzeSpeech(history, kVADSampleRate).hasSignificantSpeech;
        if (noSpeech) {
            m_deps.notificationManager.showNotification(QStringLiteral("No Speech Detected"),
                QStringLiteral("The recording didn't contain any clear speech. Please try again."), false);
            if (m_deps.analyticsManager)
                m_deps.analyticsManager->recordError(QStringLiteral("VAD"));
            closeWithoutTranscript();
            return;
        }
        if (const std::optional<VADManager::AnalysisResult> analysis = audio->analyzeRecordedSpeech()) {
            m_deps.errorLogger.logInfo(QStringLiteral("VAD Analysis completed"), QStringLiteral("VAD"),
                { { QStringLiteral("speechPercentage"),
                      shortestDecimal(analysis->speechPercentage) + QLatin1Char('%') },
                    { QStringLiteral("speechDuration"), shortestDecimal(analysis->speechDuration) + QLatin1Char('s') },
                    { QStringLiteral("segments"), QString::number(analysis->speechSegments.size()) } });
        }
    }

    QPointer<AppCoordinator> self(this);
    const std::optional<QUuid> takeId = activeTakeId();
    switch (kind.kind()) {
    case RecordingEngineKind::Case::whisper: {
        m_transcriptionPhaseStartedAt = m_deps.clock.now();
        m_deps.appState.setRecordingStatusDetail(QStringLiteral("Finalising local Whisper transcript..."));
        if (WhisperEngine* whisper = whisperEngine()) {
            whisper->endStreamingTranscription(
                [self, takeId](Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result) {
                    if (self)
                        self->runOnMainThread([self, result, takeId] {
                            if (self)
                                self->handleWhisperResult(result, takeId);
                        });
                });
        }
        break;
    }
    case RecordingEngineKind::Case::appleSpeech: {
        const QString provider = SpeechProviders::label(SpeechProvider::systemSpeech);
        const QString model = QStringLiteral("Built-in");
        beginTranscriptionPhase(
            provider, model, QStringLiteral("Transcribing with ") + provider + QStringLiteral("..."));
        if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
            monitor->markTranscriptionStarted(provider, model);
        // The completion given at the start delivers the final text.
        if (TranscriptionEngine* engine = transcriptionEngine())
            engine->stopLiveTranscription();
        break;
    }
    case RecordingEngineKind::Case::fluidBatch: {
        std::optional<QString> modelName;
        if (m_activeRecordingSession && !m_activeRecordingSession->modelName.isEmpty())
            modelName = m_activeRecordingSession->modelName;
        else if (const std::optional<AIModel> current
            = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>())
            modelName = current->name;
        const QString name = modelName.value_or(kOnDeviceAudioPackageLabel);
        const QString provider = batchProviderLabel(kind.backend());
        beginTranscriptionPhase(
            provider, name, QStringLiteral("Transcribing locally with ") + provider + QChar(0x2026));
        if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
            monitor->markTranscriptionStarted(provider, name);
        if (!bytes) {
            handleTranscriptionFailure(QStringLiteral("Failed to capture audio data"));
            return;
        }
        static_cast<void>(transcribeLocalBatch(kind.backend(), *bytes, audio->lastWhisperSamples(), self, takeId));
        break;
    }
    case RecordingEngineKind::Case::cloud:
        break;
    }

    // A batch engine may already have answered; the timer only guards a take still waiting.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing))
        return;
    redrawIcon(RecordingState::processing());
    armProcessingTimeout(duration);
}

QCoro::Task<> AppCoordinator::transcribeLocalBatch(QString backend, QByteArray audio, QList<float> samples,
    QPointer<AppCoordinator> coordinator, std::optional<QUuid> takeId)
{
    if (!coordinator)
        co_return;

    Expected<WhisperTranscriptionResult> result = unexpected(Error(QStringLiteral("No local batch engine")));
    if (backend == QLatin1String("senseVoice")) {
        if (SenseVoiceEngine* engine = resolveService(coordinator->m_deps.senseVoiceEngine))
            result = co_await engine->transcribe(audio);
    } else if (backend == QLatin1String("paraformer")) {
        if (ParaformerEngine* engine = resolveService(coordinator->m_deps.paraformerEngine))
            result = co_await engine->transcribe(audio);
    } else if (ParakeetEngine* engine = resolveService(coordinator->m_deps.parakeetEngine)) {
        // Kept apart: GCC evaluates both arms of a conditional whose arms are co_await expressions.
        if (samples.isEmpty())
            result = co_await engine->transcribe(audio);
        else
            result = co_await engine->transcribeSamples(std::move(samples));
    }
    if (!coordinator)
        co_return;

    if (result) {
        coordinator->handleWhisperResult(std::move(result).value(), takeId);
        co_return;
    }

    // The take may have ended while the engine worked (a press, the safety timer): nothing is left to
    // fall back for.
    if (!coordinator->m_deps.appState.recordingState().is(RecordingState::Case::processing)
        || coordinator->activeTakeId() != takeId) {
        debugPrint("Dropping a batch failure for a take that has ended");
        co_return;
    }
    // The batch engine failed: the first usable installed Whisper model transcribes the take instead.
    std::optional<AIModel> fallback;
    if (ModelManager* models = coordinator->m_deps.modelManager) {
        for (const AIModel& model : models->installedModels()) {
            if (model.backend == AIModelBackend::whisper && models->isModelAvailable(model)) {
                fallback = model;
                break;
            }
        }
    }
    TranscriptionEngine* engine = coordinator->transcriptionEngine();
    if (!fallback || !engine) {
        coordinator->handleWhisperResult(unexpected(WhisperEngine::WhisperError(
                                             WhisperEngine::WhisperError::Case::transcriptionFailed, result.error())),
            takeId);
        co_return;
    }
    engine->transcribeWithWhisper(
        audio, fallback->id, [coordinator, takeId](Expected<QString, TranscriptionEngine::TranscriptionError> outcome) {
            if (coordinator)
                coordinator->runOnMainThread([coordinator, outcome, takeId] {
                    if (coordinator)
                        coordinator->handleFallbackWhisperResult(outcome, takeId);
                });
        });
}

void AppCoordinator::handleFallbackWhisperResult(
    const Expected<QString, TranscriptionEngine::TranscriptionError>& outcome, const std::optional<QUuid>& takeId)
{
    if (!outcome) {
        const auto wrapped = TranscriptionEngine::TranscriptionError::recognitionError(
            Error(outcome.error().description(), static_cast<int>(outcome.error().kind())));
        handleWhisperResult(unexpected(WhisperEngine::WhisperError(
                                WhisperEngine::WhisperError::Case::transcriptionFailed, Error(wrapped.description()))),
            takeId);
        return;
    }
    WhisperTranscriptionResult result;
    result.outputText = *outcome;
    result.originalText = *outcome;
    result.detectedLanguage = QStringLiteral("en");
    handleWhisperResult(result, takeId);
}

void AppCoordinator::armProcessingTimeout(double duration)
{
    cancelProcessingTimeout();
    const double timeout = processingTimeout(duration);
    std::optional<QUuid> sessionId;
    if (m_activeRecordingSession)
        sessionId = m_activeRecordingSession->id;
    m_processingTimeout = m_deps.clock.callAfter(static_cast<Clock::Milliseconds>(timeout * 1000), this,
        [this, timeout, sessionId] { handleProcessingTimeout(timeout, sessionId); });
    // The take is over once the session leaves processing: its timer must not outlive it.
    m_processingTimeoutWatch
        = connect(&m_deps.appState, &AppState::recordingStateChanged, this, [this](const RecordingState& state) {
              if (!state.is(RecordingState::Case::processing))
                  cancelProcessingTimeout();
          });
}

void AppCoordinator::cancelProcessingTimeout()
{
    m_processingTimeout.cancel();
    disconnect(m_processingTimeoutWatch);
}

void AppCoordinator::handleProcessingTimeout([[maybe_unused]] double timeout, const std::optional<QUuid>& sessionId)
{
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing))
        return;
    const std::optional<QUuid> activeId
        = m_activeRecordingSession ? std::optional<QUuid>(m_activeRecordingSession->id) : std::nullopt;
    if (activeId != sessionId)
        return;
    debugPrint("Transcription timed out after %g s", timeout);
    cancelProcessingTimeout();
    m_deps.appState.setRecordingState(RecordingState::idle());
    m_deps.appState.setRecordingStatusDetail(std::nullopt);
    if (TranscriptionEngine* engine = transcriptionEngine())
        engine->cancelTranscription();
    resetProcessingMetadata();
    m_activeRecordingSession.reset();
    redrawIcon(RecordingState::idle());
    m_deps.notificationManager.showNotification(QStringLiteral("Transcription Timeout"),
        QStringLiteral("Transcription took too long. Please try a shorter recording or check your settings."), false);
}

void AppCoordinator::endCaptureOfFailedTake()
{
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording))
        return;
    // The engine failed before the stop: without this the microphone would record on with nothing
    // listening, the other outputs would stay muted and the overlay would stay up.
    endCapture(captureTargetFor(currentEngineKind()));
    hideRecordingWindow();
}

AudioManager::AudioEngine AppCoordinator::captureTargetFor(const RecordingEngineKind& kind)
{
    return kind.is(RecordingEngineKind::Case::appleSpeech) ? AudioManager::AudioEngine::appleSpeech
                                                           : AudioManager::AudioEngine::whisper;
}

std::optional<QByteArray> AppCoordinator::endCapture(AudioManager::AudioEngine target)
{
    std::optional<QByteArray> bytes;
    if (AudioManager* audio = audioManager()) {
        bytes = audio->stopRecording(target);
        audio->setOnAudioBuffer({});
        audio->setOnWhisperAudioBuffer({});
        // The cap belongs to the capture that ends here.
        audio->setOnMaxDurationReached({});
    }
    restoreMutedOutput();
    return bytes;
}

void AppCoordinator::restoreMutedOutput()
{
    if (!didMuteSystemOutput)
        return;
    if (SystemAudioManager* systemAudio = resolveService(m_deps.systemAudioManager))
        systemAudio->restoreOutputDevices();
    didMuteSystemOutput = false;
}

void AppCoordinator::abandonCloudTake()
{
    // Cloud takes cannot start in this build, so a cloud stop meets at most a capture whose take
    // lost its model; it is ended without a transcript rather than left recording.
    qCCritical(debugLog, "☁️ Cloud dictation is not available yet");
    reportRecordingStartFailure(QStringLiteral("Cloud dictation is not available yet"));
    suppressNextNoSpeechNotice = false;
    hideRecordingWindow();
    endCapture(AudioManager::AudioEngine::cloud);
    lastRecordedAudioData.reset();
    m_deps.appState.setRecordingState(RecordingState::idle());
    m_deps.appState.setRecordingStatusDetail(std::nullopt);
    resetProcessingMetadata();
    m_activeRecordingSession.reset();
    redrawIcon(RecordingState::idle());
}
