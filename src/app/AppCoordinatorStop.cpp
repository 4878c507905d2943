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
    if (!m_take) {
        debugPrint("stopDictation found a recording without a take");
        returnToIdle();
        return;
    }
    DictationTake& take = *m_take;
    if (currentEngineKind().is(RecordingEngineKind::Case::cloud)) {
        stopCloudRecording();
        return;
    }
    qCInfo(debugLog, "🛑 stopDictation called, useWhisper=%d", useWhisper() ? 1 : 0);
    // The text goes where the user was when they stopped, not where the focus is when it is ready.
    take.target = textInsertionManager() ? textInsertionManager()->frontWindow() : TargetWindow {};

    const bool discarded = suppressNextNoSpeechNotice;
    suppressNextNoSpeechNotice = false;
    if (!discarded) {
        if (SoundManager* sounds = resolveService(m_deps.soundManager))
            sounds->playStopSound();
    }
    m_deps.appState.setRecordingState(RecordingState::processing());
    hideRecordingWindow();

    const RecordingEngineKind kind = currentEngineKind();
    // A long take's conversion takes seconds: the GUI stays live while the conversion queue works.
    static_cast<void>(finishStopAfterConversion(endCapture(take, captureTargetFor(kind)),
        QPointer<AppCoordinator>(this), QPointer<DictationTake>(&take), kind, discarded));
}

QCoro::Task<> AppCoordinator::finishStopAfterConversion(QCoro::Task<std::optional<QByteArray>> conversion,
    QPointer<AppCoordinator> coordinator, QPointer<DictationTake> take, RecordingEngineKind kind, bool discarded)
{
    // Assigned rather than initialised from the co_await: GCC 12 destroys such temporaries twice.
    std::optional<QByteArray> bytes;
    bytes = co_await conversion;
    // A cancel, the app quitting or a new take while the conversion ran: the audio has no take left.
    if (!coordinator || !take || take->hasEnded() || coordinator->m_take.data() != take.data()) {
        debugPrint("Dropping the audio of a take that has ended");
        co_return;
    }
    coordinator->handOffStoppedTake(*take, std::move(bytes), kind, discarded);
}

void AppCoordinator::handOffStoppedTake(
    DictationTake& take, std::optional<QByteArray> bytes, const RecordingEngineKind& kind, bool discarded)
{
    AudioManager* audio = audioManager();
    if (discarded) {
        // Late live results of the take are dropped.
        if (WhisperEngine* whisper = whisperEngine())
            whisper->resetStreamingSession();
        if (TranscriptionEngine* engine = transcriptionEngine())
            engine->cancelTranscription();
        if (TextInsertionManager* insertion = textInsertionManager())
            insertion->setStreamedPrologue(QString());
        take.finish(DictationTake::Outcome::discarded);
        return;
    }

    take.audio = bytes;
    const double duration = audio ? audio->lastRecordingDuration() : 0.0;
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markRecordingEnded(0, duration);

    VADManager* vad = resolveService(m_deps.vadManager);
    if (vad && vad->config().enabled) {
        const QList<VADManager::SpeechProbability> history
            = audio ? audio->recordedVADHistory() : QList<VADManager::SpeechProbability>();
        const bool noSpeech = history.isEmpty() || !vad->analyzeSpeech(history, kVADSampleRate).hasSignificantSpeech;
        if (noSpeech) {
            // The abandoned live stream would otherwise tick on and post under its old take.
            if (kind.is(RecordingEngineKind::Case::whisper)) {
                if (WhisperEngine* whisper = whisperEngine())
                    whisper->resetStreamingSession();
            }
            m_deps.notificationManager.showNotification(QStringLiteral("No Speech Detected"),
                QStringLiteral("The recording didn't contain any clear speech. Please try again."), false);
            if (m_deps.analyticsManager)
                m_deps.analyticsManager->recordError(QStringLiteral("VAD"));
            take.finish(DictationTake::Outcome::noSpeech);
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

    switch (kind.kind()) {
    case RecordingEngineKind::Case::whisper: {
        // Provider and model stay as the take's start set them.
        take.beginTranscriptionPhase(
            std::nullopt, std::nullopt, QStringLiteral("Finalising local Whisper transcript..."));
        if (WhisperEngine* whisper = whisperEngine())
            whisper->endStreamingTranscription(resultCallback(&take, &AppCoordinator::handleWhisperResult));
        break;
    }
    case RecordingEngineKind::Case::appleSpeech: {
        const QString provider = SpeechProviders::label(SpeechProvider::systemSpeech);
        const QString model = QStringLiteral("Built-in");
        take.beginTranscriptionPhase(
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
        if (take.session() && !take.session()->modelName.isEmpty())
            modelName = take.session()->modelName;
        else if (const std::optional<AIModel> current
            = m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>())
            modelName = current->name;
        const QString name = modelName.value_or(kOnDeviceAudioPackageLabel);
        const QString provider = batchProviderLabel(kind.backend());
        take.beginTranscriptionPhase(
            provider, name, QStringLiteral("Transcribing locally with ") + provider + QChar(0x2026));
        if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
            monitor->markTranscriptionStarted(provider, name);
        if (!bytes) {
            handleTranscriptionFailure(QStringLiteral("Failed to capture audio data"));
            return;
        }
        static_cast<void>(
            transcribeLocalBatch(kind.backend(), *bytes, audio ? audio->lastWhisperSamples() : QList<float>(),
                QPointer<AppCoordinator>(this), QPointer<DictationTake>(&take)));
        break;
    }
    case RecordingEngineKind::Case::cloud:
        break;
    }

    // A batch engine may already have answered; the timer only guards a take still waiting.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing))
        return;
    redrawIcon(RecordingState::processing());
    armProcessingTimeout(take, duration);
}

QCoro::Task<> AppCoordinator::transcribeLocalBatch(QString backend, QByteArray audio, QList<float> samples,
    QPointer<AppCoordinator> coordinator, QPointer<DictationTake> take)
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
    // The take may have ended while the engine worked (a press, the safety timer): its answer, and a
    // fallback for it, have nowhere to go.
    if (!coordinator || !take || take->hasEnded()) {
        debugPrint("Dropping a batch answer for a take that has ended");
        co_return;
    }

    if (result) {
        coordinator->handleWhisperResult(std::move(result).value(), take);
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
            take);
        co_return;
    }
    engine->transcribeWithWhisper(
        audio, fallback->id, coordinator->resultCallback(take.data(), &AppCoordinator::handleFallbackWhisperResult));
}

void AppCoordinator::handleFallbackWhisperResult(
    Expected<QString, TranscriptionEngine::TranscriptionError> outcome, DictationTake* take)
{
    if (!outcome) {
        const auto wrapped = TranscriptionEngine::TranscriptionError::recognitionError(
            Error(outcome.error().description(), static_cast<int>(outcome.error().kind())));
        handleWhisperResult(unexpected(WhisperEngine::WhisperError(
                                WhisperEngine::WhisperError::Case::transcriptionFailed, Error(wrapped.description()))),
            take);
        return;
    }
    WhisperTranscriptionResult result;
    result.outputText = *outcome;
    result.originalText = *outcome;
    result.detectedLanguage = QStringLiteral("en");
    handleWhisperResult(result, take);
}

void AppCoordinator::armProcessingTimeout(DictationTake& take, double duration)
{
    const double timeout = processingTimeout(duration);
    take.armSafetyTimer(timeout, [this, timeout, owner = &take] { handleProcessingTimeout(timeout, owner); });
}

void AppCoordinator::handleProcessingTimeout([[maybe_unused]] double timeout, DictationTake* take)
{
    // The timer is the take's own: it stops with the take and with its accepted result. A take whose
    // state was moved on from outside waits no longer either.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::processing) || m_take != take)
        return;
    debugPrint("Transcription timed out after %g s", timeout);
    if (TranscriptionEngine* engine = transcriptionEngine())
        engine->cancelTranscription();
    take->finish(DictationTake::Outcome::timedOut);
    m_deps.notificationManager.showNotification(QStringLiteral("Transcription Timeout"),
        QStringLiteral("Transcription took too long. Please try a shorter recording or check your settings."), false);
}

void AppCoordinator::endCaptureOfFailedTake(DictationTake& take)
{
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording))
        return;
    // The engine failed before the stop: without this the microphone would record on with nothing
    // listening, the other outputs would stay muted and the overlay would stay up.
    // Its audio is not wanted: the conversion's result is dropped, and the GUI does not wait for it.
    static_cast<void>(endCapture(take, captureTargetFor(currentEngineKind())));
    hideRecordingWindow();
}

AudioManager::AudioEngine AppCoordinator::captureTargetFor(const RecordingEngineKind& kind)
{
    return kind.is(RecordingEngineKind::Case::appleSpeech) ? AudioManager::AudioEngine::appleSpeech
                                                           : AudioManager::AudioEngine::whisper;
}

namespace {
QCoro::Task<std::optional<QByteArray>> noCapturedAudio()
{
    co_return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<QByteArray>> AppCoordinator::endCapture(DictationTake& take, AudioManager::AudioEngine target)
{
    AudioManager* audio = audioManager();
    if (!audio) {
        restoreMutedOutput(take);
        return noCapturedAudio();
    }
    // The task starts at once: the take has ended when it returns, only its conversion goes on.
    QCoro::Task<std::optional<QByteArray>> conversion = audio->stopRecordingAsync(target);
    audio->setOnAudioBuffer({});
    audio->setOnWhisperAudioBuffer({});
    // The cap belongs to the capture that ends here.
    audio->setOnMaxDurationReached({});
    restoreMutedOutput(take);
    return conversion;
}

void AppCoordinator::restoreMutedOutput(DictationTake& take)
{
    if (!take.didMuteSystemOutput)
        return;
    if (SystemAudioManager* systemAudio = resolveService(m_deps.systemAudioManager))
        systemAudio->restoreOutputDevices();
    take.didMuteSystemOutput = false;
}
