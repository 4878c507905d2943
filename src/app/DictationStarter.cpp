// The local start of a take: the model's preparation and the capture with its live engine.

#include "app/DictationStarter.h"

#include "platform/SystemLog.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

#include <QPointer>

namespace {
// A toggle-mode take starts by itself after a Whisper load only when the user is still likely to be
// waiting for it; after a longer load the press is taken as stale.
constexpr Clock::Milliseconds kAutoStartAfterLoadLimit = 10000;

bool isLocalBatchBackend(AIModelBackend backend)
{
    return backend == AIModelBackend::parakeet || backend == AIModelBackend::senseVoice
        || backend == AIModelBackend::paraformer;
}

// The engine of `model` is not part of this build: the take cannot run, and the user is told what to
// choose instead.
QString engineUnavailableMessage(const AIModel& model)
{
    return model.name
        + QStringLiteral(" is not available in this build yet. Choose System Speech in AI Models settings.");
}
} // namespace

DictationStarter::DictationStarter(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{ }

void DictationStarter::prepareAndBegin(const AIModel& model, bool whisper)
{
    if (isLocalBatchBackend(model.backend)) {
        prepareLocalBatchModel(model);
        return;
    }

    if (whisper) {
        WhisperEngine* engine = resolveService(m_deps.whisperEngine);
        if (!engine) {
            m_deps.reportStartFailure(engineUnavailableMessage(model));
            return;
        }
        const bool holdsModel = engine && engine->isAvailable() && engine->loadedModelName() == model.name;
        if (!holdsModel) {
            const RecordingState loading = RecordingState::loadingModel(model.name);
            m_deps.session.appState.setRecordingState(loading);
            m_deps.redrawIcon(loading);
            m_deps.session.notificationManager.showNotification(QStringLiteral("Setting Up Model (One-Time)"),
                QStringLiteral("Compiling ") + model.name
                    + QStringLiteral(
                        " for this computer — this takes 1-3 minutes the first time only. Future use will be instant."),
                false);
            const QDateTime loadStartedAt = m_deps.session.clock.now();
            QPointer<DictationStarter> self(this);
            const AIModel loaded = model;
            engine->loadModel(
                loaded, [self, loadStartedAt, loaded](Expected<void, WhisperEngine::WhisperError> outcome) {
                    if (self)
                        self->handleWhisperModelLoaded(outcome, loadStartedAt, loaded);
                });
            return;
        }
    }

    if (model.category == ModelCategory::cloud) {
        m_deps.beginCloudRecording(model);
        return;
    }
    beginRecording();
}

void DictationStarter::handleWhisperModelLoaded(
    Expected<void, WhisperEngine::WhisperError> outcome, const QDateTime& loadStartedAt, const AIModel& model)
{
    if (!outcome) {
        m_deps.session.appState.setRecordingState(RecordingState::idle());
        m_deps.redrawIcon(RecordingState::idle());
        m_deps.reportStartFailure(QStringLiteral("Failed to load model: ") + outcome.error().description());
        return;
    }
    m_deps.session.appState.setRecordingState(RecordingState::idle());

    // Start only when the user is still asking for the take.
    bool stillWanted = false;
    if (m_deps.session.settings.recordingMode() == RecordingMode::toggle) {
        const qint64 elapsed = loadStartedAt.msecsTo(m_deps.session.clock.now());
        stillWanted = elapsed < kAutoStartAfterLoadLimit;
    } else {
        ShortcutManager* shortcut = resolveService(m_deps.shortcutManager);
        stillWanted = shortcut && shortcut->isShortcutPressed();
    }
    if (stillWanted) {
        beginRecording();
        return;
    }
    m_deps.redrawIcon(RecordingState::idle());
    m_deps.session.notificationManager.showNotification(QStringLiteral("Model Ready"),
        model.name + QStringLiteral(" is ready — press your shortcut to dictate."), false);
}

void DictationStarter::prepareLocalBatchModel(const AIModel& model)
{
    LocalBatchEngine* engine = nullptr;
    switch (model.backend) {
    case AIModelBackend::parakeet:
        engine = resolveService(m_deps.session.parakeetEngine);
        break;
    case AIModelBackend::senseVoice:
        engine = resolveService(m_deps.session.senseVoiceEngine);
        break;
    case AIModelBackend::paraformer:
        engine = resolveService(m_deps.session.paraformerEngine);
        break;
    default:
        break;
    }
    if (!engine) {
        m_deps.reportStartFailure(engineUnavailableMessage(model));
        return;
    }

    m_deps.session.appState.setRecordingState(RecordingState::loadingModel(model.name));
    m_deps.session.notificationManager.showNotification(QStringLiteral("Setting Up Model"),
        QStringLiteral("Preparing ") + model.name + QStringLiteral(" — the first download may take a moment."), false);
    QPointer<DictationStarter> self(this);
    const AIModel prepared = model;
    engine->loadModel(model, [self, prepared](Expected<void> outcome) {
        if (self)
            self->handleLocalBatchModelPrepared(outcome, prepared);
    });
}

void DictationStarter::handleLocalBatchModelPrepared(Expected<void> outcome, const AIModel& model)
{
    // The engine may complete at once, inside prepareLocalBatchModel: continue on a later turn.
    QMetaObject::invokeMethod(
        this,
        [this, outcome, model] {
            m_deps.session.appState.setRecordingState(RecordingState::idle());
            if (outcome) {
                beginRecording();
                return;
            }
            m_deps.reportStartFailure(model.name + QStringLiteral(" could not be loaded: ") + outcome.error().message);
        },
        Qt::QueuedConnection);
}

void DictationStarter::beginRecording()
{
    qCInfo(debugLog, "🔴 beginRecording called, useWhisper=%d", m_deps.useWhisper() ? 1 : 0);
    DictationTake& take = m_deps.beginTake();
    if (const std::optional<AIModel> model
        = m_deps.session.modelManager ? m_deps.session.modelManager->currentModel() : std::optional<AIModel>()) {
        take.beginRecordingPhase(*model);
        take.setSession(RecordingSession::make(*model, m_deps.useWhisper()));
    }
    if (PerformanceMonitor* monitor = resolveService(m_deps.session.performanceMonitor))
        monitor->markRecordingStarted();
    if (SoundManager* sounds = resolveService(m_deps.session.soundManager))
        sounds->playStartSound();
    m_deps.session.appState.setRecordingState(RecordingState::recording());

    SystemAudioManager* systemAudio = resolveService(m_deps.session.systemAudioManager);
    if (m_deps.session.settings.muteBackgroundAudio() && systemAudio) {
        systemAudio->muteOutputDevices();
        take.didMuteSystemOutput = true;
    }
    m_deps.setRecordingWindowVisible(true);

    AudioManager* audio = resolveService(m_deps.audioManager);
    const RecordingEngineKind kind = m_deps.currentEngineKind();
    if (audio)
        audio->setAccumulateWhisperSamples(kind.is(RecordingEngineKind::Case::fluidBatch));

    const AudioManager::StartOutcome started
        = audio ? audio->startRecording() : AudioManager::StartOutcome::failed(QStringLiteral("No capture service"));
    if (!started.isStarted()) {
        m_deps.restoreMutedOutput(take);
        m_deps.setRecordingWindowVisible(false);
        // The capture has told the user what to check; the session logs why and is idle for the next press.
        take.finish(DictationTake::Outcome::notStarted, started.message());
        return;
    }

    // The cap belongs to this take and acts only while it records.
    audio->setOnMaxDurationReached([self = QPointer<DictationStarter>(this), owner = QPointer<DictationTake>(&take)] {
        if (self && owner && self->m_deps.runningTake() == owner
            && self->m_deps.session.appState.recordingState().is(RecordingState::Case::recording))
            self->m_deps.reachedMaximumDuration();
    });

    // The buffer hooks run on the capture's threads: they touch nothing of the coordinator and only
    // hand each buffer to the engine, a process-wide service that outlives every take.
    switch (kind.kind()) {
    case RecordingEngineKind::Case::whisper:
        if (WhisperEngine* engine = resolveService(m_deps.whisperEngine)) {
            engine->startStreamingTranscription(m_deps.whisperResults(take));
            // An engine that cannot stream may say so at once; its failure has already ended the take.
            if (!m_deps.session.appState.recordingState().is(RecordingState::Case::recording))
                return;
            audio->setOnAudioBuffer({});
            audio->setOnWhisperAudioBuffer([engine](const AudioBuffer& buffer) { engine->appendAudioBuffer(buffer); });
        }
        break;
    case RecordingEngineKind::Case::appleSpeech: {
        TranscriptionEngine* engine = resolveService(m_deps.transcriptionEngine);
        const std::optional<AudioFormat> format = audio->recordingFormat();
        // Without an input format the take records on without live text; the safety timer ends it.
        if (engine && format) {
            engine->startLiveTranscription(*format, m_deps.speechResults(take));
            if (!m_deps.session.appState.recordingState().is(RecordingState::Case::recording))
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
    m_deps.redrawIcon(RecordingState::recording());
}
