// The routes that recognise on this computer: Whisper, System Speech and the on-device batch models.

#include "app/dictation/LocalRoutes.h"

#include "app/dictation/DictationTake.h"
#include "app/dictation/RecordingStateMachine.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/notices/NotificationManager.h"
#include "services/recognition/WhisperFallbackModel.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

namespace {
// A toggle-mode take starts by itself after a Whisper load only when the user is still likely to be
// waiting for it; after a longer load the press is taken as stale.
constexpr Clock::Milliseconds kAutoStartAfterLoadLimit = 10000;
// Names a batch model when neither the take nor the current model gives one.
const QString kOnDeviceAudioPackageLabel = QStringLiteral("sherpa-onnx");

QString updatedWith(const QString& name)
{
    return QStringLiteral("Transcription updated with ") + name + QLatin1Char('.');
}
} // namespace

// Whisper ------------------------------------------------------------------------------------------

void WhisperRoute::prepareAndBegin(const AIModel& model, TakeStart& start)
{
    WhisperEngine* engine = m_session.whisperEngine;
    if (!engine) {
        start.reportStartFailure(engineUnavailableMessage(model));
        return;
    }
    if (engine->isAvailable() && engine->loadedModelName() == model.name) {
        start.beginRecording();
        return;
    }
    m_host.recordingStates().loadModel(model.name);
    m_host.redrawIcon(RecordingState::loadingModel(model.name));
    m_session.notificationManager.showNotification(QStringLiteral("Setting Up Model (One-Time)"),
        QStringLiteral("Compiling ") + model.name
            + QStringLiteral(
                " for this computer — this takes 1-3 minutes the first time only. Future use will be instant."),
        false);
    const QDateTime loadStartedAt = m_session.clock.now();
    engine->loadModel(model,
        [this, alive = lifetime(), loadStartedAt, model, start = &start](
            Expected<void, WhisperEngine::WhisperError> outcome) {
            if (alive)
                handleModelLoaded(outcome, loadStartedAt, model, *start);
        });
}

void WhisperRoute::handleModelLoaded(Expected<void, WhisperEngine::WhisperError> outcome,
    const QDateTime& loadStartedAt, const AIModel& model, TakeStart& start)
{
    m_host.recordingStates().modelLoadEnded();
    if (!outcome) {
        m_host.redrawIcon(RecordingState::idle());
        start.reportStartFailure(QStringLiteral("Failed to load model: ") + outcome.error().description());
        return;
    }

    // Start only when the user is still asking for the take.
    bool stillWanted = false;
    if (m_session.settings.recordingMode() == RecordingMode::toggle)
        stillWanted = loadStartedAt.msecsTo(m_session.clock.now()) < kAutoStartAfterLoadLimit;
    else
        stillWanted = start.isShortcutHeld();
    if (stillWanted) {
        start.beginRecording();
        return;
    }
    m_host.redrawIcon(RecordingState::idle());
    m_session.notificationManager.showNotification(QStringLiteral("Model Ready"),
        model.name + QStringLiteral(" is ready — press your shortcut to dictate."), false);
}

void WhisperRoute::preload(const AIModel& model)
{
    WhisperEngine* whisper = m_session.whisperEngine;
    if (!whisper)
        return;
    // The engine knows its loaded model by display name, not by id.
    if (whisper->isAvailable() && whisper->loadedModelName() == model.name)
        return;
    whisper->loadModel(model, [](Expected<void, WhisperEngine::WhisperError>) {});
}

bool WhisperRoute::startLive(DictationTake& take, AudioManager& audio)
{
    WhisperEngine* engine = m_session.whisperEngine;
    if (!engine)
        return true;
    engine->startStreamingTranscription(resultCallback(take, &TranscriptSink::handleWhisperResult));
    // An engine that cannot stream may say so at once; its failure has already ended the take.
    if (!m_host.recordingStates().is(RecordingState::Case::recording))
        return false;
    // The buffer hooks run on the capture's threads: they only hand each buffer to the engine, a
    // process-wide service that outlives every take.
    audio.setOnAudioBuffer({});
    audio.setOnWhisperAudioBuffer([engine](const AudioBuffer& buffer) { engine->appendAudioBuffer(buffer); });
    return true;
}

void WhisperRoute::transcribe(DictationTake& take, std::optional<QByteArray>, double)
{
    // Provider and model stay as the take's start set them.
    take.beginTranscriptionPhase(std::nullopt, std::nullopt, QStringLiteral("Finalising local Whisper transcript..."));
    if (WhisperEngine* whisper = m_session.whisperEngine)
        whisper->endStreamingTranscription(resultCallback(take, &TranscriptSink::handleWhisperResult));
}

void WhisperRoute::cancel(DictationTake&)
{
    // The abandoned live stream would otherwise tick on and post under its old take.
    if (WhisperEngine* whisper = m_session.whisperEngine)
        whisper->resetStreamingSession();
}

void WhisperRoute::retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done)
{
    WhisperEngine* engine = m_session.whisperEngine;
    const auto fail = [done](const QString& message) {
        done(RetranscriptionAnswer { unexpected(Error(message)), {}, {}, std::nullopt, true });
    };
    if (!engine) {
        fail(model.name + QStringLiteral(" is not available in this build."));
        return;
    }
    const auto transcribe
        = [this, alive = lifetime(), model, audio, done, fail](Expected<void, WhisperEngine::WhisperError> loaded) {
              if (!alive)
                  return;
              WhisperEngine* whisper = m_session.whisperEngine;
              if (!loaded || !whisper) {
                  fail(QStringLiteral("Failed to load model: ")
                      + (loaded ? QStringLiteral("the Whisper engine is gone") : loaded.error().description()));
                  return;
              }
              whisper->transcribe(
                  audio, [model, done](Expected<WhisperTranscriptionResult, WhisperEngine::WhisperError> result) {
                      Expected<QString> transcript = QString();
                      if (result)
                          transcript = result->outputText;
                      else
                          transcript = unexpected(Error(result.error().description()));
                      done(RetranscriptionAnswer { std::move(transcript), QStringLiteral("Local Whisper"), model.name,
                          updatedWith(model.name), true });
                  });
          };
    if (engine->isAvailable() && engine->loadedModelName() == model.name) {
        transcribe({});
        return;
    }
    engine->loadModel(model, transcribe);
}

// System Speech ------------------------------------------------------------------------------------

void SystemSpeechRoute::prepareAndBegin(const AIModel&, TakeStart& start)
{
    // The take runs even before access is granted; the user is asked once.
    TranscriptionEngine& engine = m_session.transcriptionEngine;
    if (!engine.isPermissionGranted())
        engine.requestPermission([](bool) {});
    start.beginRecording();
}

bool SystemSpeechRoute::startLive(DictationTake& take, AudioManager& audio)
{
    TranscriptionEngine* engine = &m_session.transcriptionEngine;
    const std::optional<AudioFormat> format = audio.recordingFormat();
    // Without an input format the take records on without live text; the safety timer ends it.
    if (!format)
        return true;
    followLiveText();
    engine->startLiveTranscription(*format, resultCallback(take, &TranscriptSink::handleAppleSpeechResult));
    if (!m_host.recordingStates().is(RecordingState::Case::recording))
        return false;
    audio.setOnWhisperAudioBuffer({});
    audio.setOnAudioBuffer([engine](const AudioBuffer& buffer) { engine->appendAudioBuffer(buffer); });
    return true;
}

void SystemSpeechRoute::transcribe(DictationTake& take, std::optional<QByteArray>, double)
{
    const QString provider = SpeechProviders::label(SpeechProvider::systemSpeech);
    const QString model = QStringLiteral("Built-in");
    take.beginTranscriptionPhase(
        provider, model, QStringLiteral("Transcribing with ") + provider + QStringLiteral("..."));
    m_session.performanceMonitor.markTranscriptionStarted(provider, model);
    stopFollowingLiveText();
    // The completion given at the start delivers the final text.
    m_session.transcriptionEngine.stopLiveTranscription();
}

void SystemSpeechRoute::cancel(DictationTake&)
{
    stopFollowingLiveText();
    m_session.transcriptionEngine.cancelTranscription();
}

void SystemSpeechRoute::followLiveText()
{
    stopFollowingLiveText();
    m_liveText = QObject::connect(&m_session.transcriptionEngine, &TranscriptionEngine::liveTextChanged, &m_lifetime,
        [this](const QString& text) {
            // The take's own end posts its finished text; a late hypothesis must not overwrite it.
            if (!m_host.recordingStates().is(RecordingState::Case::recording))
                return;
            // The recognizer may still revise what it heard, but it has nothing it holds back as
            // pending: an empty pending text also clears one left by an earlier take.
            m_session.notificationCenter.post(QStringLiteral("LiveTranscriptionUpdate"),
                { { QStringLiteral("text"), text }, { QStringLiteral("pending"), QString() } });
        });
}

void SystemSpeechRoute::stopFollowingLiveText()
{
    QObject::disconnect(m_liveText);
    m_liveText = {};
}

void SystemSpeechRoute::retranscribe(const AIModel&, const QByteArray& audio, RetranscriptionDone done)
{
    m_session.transcriptionEngine.transcribe(audio,
        [host = &m_host, alive = lifetime(), done](Expected<QString, TranscriptionEngine::TranscriptionError> result) {
            if (!alive)
                return;
            // The engine may answer on its own thread; notices and the caller's completion run on the main one.
            host->runOnMainThread([done, result] {
                const QString provider = SpeechProviders::label(SpeechProvider::systemSpeech);
                Expected<QString> transcript = QString();
                if (result)
                    transcript = *result;
                else
                    transcript = unexpected(Error(result.error().description()));
                done(RetranscriptionAnswer {
                    std::move(transcript), provider, QStringLiteral("Built-in"), updatedWith(provider), true });
            });
        });
}

// On-device batch models ---------------------------------------------------------------------------

void OnDeviceBatchRoute::prepareAndBegin(const AIModel& model, TakeStart& start)
{
    LocalBatchEngine* engine = m_engine.engine;
    if (!engine) {
        start.reportStartFailure(engineUnavailableMessage(model));
        return;
    }
    m_host.recordingStates().loadModel(model.name);
    m_session.notificationManager.showNotification(QStringLiteral("Setting Up Model"),
        QStringLiteral("Preparing ") + model.name + QStringLiteral(" — the first download may take a moment."), false);
    engine->loadModel(model, [this, alive = lifetime(), model, start = &start](Expected<void> outcome) {
        if (alive)
            handleModelPrepared(outcome, model, *start);
    });
}

void OnDeviceBatchRoute::handleModelPrepared(Expected<void> outcome, const AIModel& model, TakeStart& start)
{
    // The engine may complete at once, inside prepareAndBegin: continue on a later turn.
    QMetaObject::invokeMethod(
        &m_lifetime,
        [this, outcome, model, start = &start] {
            m_host.recordingStates().modelLoadEnded();
            if (outcome) {
                start->beginRecording();
                return;
            }
            start->reportStartFailure(model.name + QStringLiteral(" could not be loaded: ") + outcome.error().message);
        },
        Qt::QueuedConnection);
}

void OnDeviceBatchRoute::preload(const AIModel& model)
{
    LocalBatchEngine* engine = m_engine.engine;
    if (!engine || !engine->isModelCached(model.id))
        return;
    if (engine->isAvailable() && engine->currentModelID() == model.id)
        return;
    engine->loadModel(model, [](Expected<void>) {});
}

void OnDeviceBatchRoute::transcribe(DictationTake& take, std::optional<QByteArray> bytes, double)
{
    std::optional<QString> modelName;
    if (take.session() && !take.session()->modelName.isEmpty())
        modelName = take.session()->modelName;
    else if (const std::optional<AIModel> current = m_session.modelManager.currentModel())
        modelName = current->name;
    const QString name = modelName.value_or(kOnDeviceAudioPackageLabel);
    take.beginTranscriptionPhase(
        m_engine.provider, name, QStringLiteral("Transcribing locally with ") + m_engine.provider + QChar(0x2026));
    m_session.performanceMonitor.markTranscriptionStarted(m_engine.provider, name);
    if (!bytes) {
        m_host.failTranscription(QStringLiteral("Failed to capture audio data"));
        return;
    }
    static_cast<void>(run(this, *bytes, m_session.audioManager.lastWhisperSamples(), &take));
}

QCoro::Task<> OnDeviceBatchRoute::run(
    OnDeviceBatchRoute* route, QByteArray audio, QList<float> samples, QPointer<DictationTake> take)
{
    Expected<WhisperTranscriptionResult> result = unexpected(Error(QStringLiteral("No local batch engine")));
    if (ParakeetEngine* parakeet = route->m_engine.parakeet) {
        // Kept apart: GCC evaluates both arms of a conditional whose arms are co_await expressions.
        if (samples.isEmpty())
            result = co_await parakeet->transcribe(audio);
        else
            result = co_await parakeet->transcribeSamples(std::move(samples));
    } else if (LocalBatchEngine* engine = route->m_engine.engine) {
        result = co_await engine->transcribe(audio);
    }
    // The take may have ended while the engine worked (a press, the safety timer): its answer, and a
    // fallback for it, have nowhere to go. The take is the session's child, so the route is there
    // while the take is.
    if (!take || take->hasEnded()) {
        debugPrint("Dropping a batch answer for a take that has ended");
        co_return;
    }
    if (result) {
        route->m_sink.handleWhisperResult(std::move(result).value(), take);
        co_return;
    }
    route->transcribeWithWhisperInstead(audio, result.error(), *take);
}

void OnDeviceBatchRoute::transcribeWithWhisperInstead(
    const QByteArray& audio, const Error& failure, DictationTake& take)
{
    const std::optional<AIModel> fallback = firstUsableWhisperModel(m_session.modelManager);
    if (!fallback) {
        m_sink.handleWhisperResult(
            unexpected(WhisperEngine::WhisperError(WhisperEngine::WhisperError::Case::transcriptionFailed, failure)),
            &take);
        return;
    }
    m_session.transcriptionEngine.transcribeWithWhisper(audio, fallback->id,
        [host = &m_host, sink = &m_sink, owner = QPointer<DictationTake>(&take)](
            Expected<QString, TranscriptionEngine::TranscriptionError> outcome) {
            if (!owner)
                return;
            host->runOnMainThread([sink, owner, outcome] {
                if (owner)
                    handleFallbackResult(outcome, *sink, owner);
            });
        });
}

void OnDeviceBatchRoute::handleFallbackResult(
    Expected<QString, TranscriptionEngine::TranscriptionError> outcome, TranscriptSink& sink, DictationTake* take)
{
    if (!outcome) {
        const auto wrapped = TranscriptionEngine::TranscriptionError::recognitionError(
            Error(outcome.error().description(), static_cast<int>(outcome.error().kind())));
        sink.handleWhisperResult(
            unexpected(WhisperEngine::WhisperError(
                WhisperEngine::WhisperError::Case::transcriptionFailed, Error(wrapped.description()))),
            take);
        return;
    }
    WhisperTranscriptionResult result;
    result.outputText = *outcome;
    result.originalText = *outcome;
    result.detectedLanguage = QStringLiteral("en");
    sink.handleWhisperResult(result, take);
}

void OnDeviceBatchRoute::retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done)
{
    // Only Parakeet transcribes stored recordings itself; the others go to the system's router.
    ParakeetEngine* engine = m_engine.parakeet;
    if (!m_engine.transcribesStoredRecordings) {
        m_systemSpeech.retranscribe(model, audio, std::move(done));
        return;
    }
    if (!engine) {
        done(std::nullopt);
        return;
    }
    // No notices on this route, neither for success nor for failure.
    auto transcribe = [](QPointer<ParakeetEngine> engine, QByteArray audio, AIModel model,
                          RetranscriptionDone done) -> QCoro::Task<> {
        Expected<WhisperTranscriptionResult> result = unexpected(Error());
        if (engine)
            result = co_await engine->transcribe(audio);
        Expected<QString> transcript = QString();
        if (result)
            transcript = result->outputText;
        else
            transcript = unexpected(result.error());
        done(RetranscriptionAnswer {
            std::move(transcript), QStringLiteral("Parakeet"), model.name, std::nullopt, false });
    };
    engine->loadModel(
        model, [engine = QPointer<ParakeetEngine>(engine), audio, model, done, transcribe](Expected<void> prepared) {
            if (!prepared) {
                done(std::nullopt);
                return;
            }
            static_cast<void>(transcribe(engine, audio, model, done));
        });
}
