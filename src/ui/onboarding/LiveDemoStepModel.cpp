/*
 * Drives one recorded take through recording, transcribing and showing an outcome. toggleRecording
 * starts or stops the take, and stopping hands the audio to the transcription engine, whose answer
 * ends in the text and caption getters. Two flags, m_isRecording and m_isProcessing, hold the
 * state, and the status line and both button rules are computed from them, the text and the
 * download state. Each change is announced through changed, so a view only has to read the getters
 * again. Recording and processing do not overlap: the first is cleared before the second is set,
 * and a tap during processing is ignored.
 */
#include "ui/onboarding/LiveDemoStepModel.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/models/ModelManager.h"
#include "services/models/SpeechModelCatalog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {
const QString kSystemSpeechId = QStringLiteral("apple-speech");
}

LiveDemoStepModel::LiveDemoStepModel(AudioManager& audio, TranscriptionEngine& transcription, ModelManager& models,
    NotificationCenter& notifications, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_audio(audio)
    , m_transcription(transcription)
    , m_models(models)
    , m_clock(clock)
{
    // statusText shows the duration only while this step's own take runs, so ticks at other times
    // need no redraw.
    connect(&m_audio, &AudioManager::recordingDurationChanged, this, [this] {
        if (m_isRecording)
            emit changed();
    });
    connect(&m_models, &ModelManager::downloadStateChanged, this, &LiveDemoStepModel::changed);
    // Both notices carry their words under the same key, so one handler serves partial and final
    // text.
    for (const QString& name : { QStringLiteral("LiveTranscriptionUpdate"), QStringLiteral("TranscriptionComplete") })
        notifications.addObserver(
            name, this, [this](const Notification& notice) { handleTranscriptNotice(notice.userInfo); });
}

LiveDemoStepModel::~LiveDemoStepModel()
{
    m_autoStop.cancel();
    // The returned audio is discarded. No changed is emitted, as the object is going away.
    if (m_isRecording)
        m_audio.stopRecording(AudioManager::AudioEngine::whisper);
}

void LiveDemoStepModel::toggleRecording()
{
    if (m_isProcessing)
        return;
    if (m_isRecording)
        stopAndTranscribe();
    else
        startDemoRecording();
}

void LiveDemoStepModel::leave()
{
    cancelAutoStop();
    if (!m_isRecording)
        return;
    // Cleared before the stop, so a duration signal sent while stopping no longer counts as part
    // of a take. A transcription already under way is not touched by leave.
    m_isRecording = false;
    m_audio.stopRecording(AudioManager::AudioEngine::whisper);
    emit changed();
}

QString LiveDemoStepModel::statusText() const
{
    if (m_isRecording)
        return QStringLiteral("Recording… (%1) — tap to stop").arg(formatDuration(m_audio.recordingDuration()));
    if (m_models.isDownloading()) {
        return m_isProcessing ? QStringLiteral("Finishing model setup & transcribing…")
                              : QStringLiteral("Tap the mic and speak (downloading local model in background…)");
    }
    return m_isProcessing ? QStringLiteral("Transcribing…") : QStringLiteral("Tap the mic and speak");
}

QString LiveDemoStepModel::transcriptDisplayText() const
{
    if (!m_transcriptionText.isEmpty())
        return m_transcriptionText;
    return m_isRecording ? QStringLiteral("Listening to your voice…") : QStringLiteral("Your words will appear here…");
}

bool LiveDemoStepModel::showsContinue() const
{
    return !m_isRecording && !m_isProcessing && !m_transcriptionText.isEmpty();
}

// Follows from showsContinue: true when idle without text and during processing, false during a
// take and once an outcome stands.
bool LiveDemoStepModel::showsSkip() const
{
    return !m_isRecording && !showsContinue();
}

// Prefers the catalog's own entry. If the list has none, an equivalent is built here with the same
// id, which audioEngineFor matches on, and the backend that stopAndTranscribe checks for
// permission.
AIModel LiveDemoStepModel::fallbackModel()
{
    for (const AIModel& model : SpeechModelCatalog::builtInModels()) {
        if (model.id == kSystemSpeechId)
            return model;
    }
    AIModel model;
    model.id = kSystemSpeechId;
    model.backend = AIModelBackend::appleSpeech;
    model.name = QStringLiteral("System Speech");
    model.isBuiltIn = true;
    return model;
}

// The id is tested before the category, so the system model gets its own engine whatever its
// category. Everything that is neither system nor cloud uses the whisper engine.
AudioManager::AudioEngine LiveDemoStepModel::audioEngineFor(const AIModel& model)
{
    if (model.id == kSystemSpeechId)
        return AudioManager::AudioEngine::appleSpeech;
    if (model.category == ModelCategory::cloud)
        return AudioManager::AudioEngine::cloud;
    return AudioManager::AudioEngine::whisper;
}

void LiveDemoStepModel::startDemoRecording()
{
    // Emptied before the start is tried, so an earlier outcome does not stay on screen, and
    // showsContinue is false until new text arrives.
    m_transcriptionText.clear();
    m_transcriptionCaption = recordingCaption;
    const AudioManager::StartOutcome outcome = m_audio.startRecording();
    if (!outcome.isStarted()) {
        debugPrint("Live demo could not start audio capture");
        emit changed();
        return;
    }
    // Set only after the audio manager reports a start. The flag means the take belongs to this
    // step, and leave and the destructor rely on it to decide whether to stop the recording.
    m_isRecording = true;
    m_autoStop.cancel();
    m_autoStop = m_clock.callAfter(autoStopMs, this, [this] { handleAutoStop(); });
    emit changed();
}

void LiveDemoStepModel::handleAutoStop()
{
    if (!m_isRecording)
        return;
    debugPrint("Live demo auto-stop triggered after 15s");
    stopAndTranscribe();
}

void LiveDemoStepModel::stopAndTranscribe()
{
    cancelAutoStop();
    // Chosen once and passed along, so the audio engine, the permission check and the success
    // caption all refer to the same model even if the selection changes meanwhile.
    const AIModel model = m_models.currentModel().value_or(fallbackModel());
    m_isRecording = false;
    const std::optional<QByteArray> audio = m_audio.stopRecording(audioEngineFor(model));
    // Without audio the take ends here: processing is never entered, and the non-empty text lets
    // showsContinue offer the way on.
    if (!audio) {
        m_transcriptionCaption = noAudioText;
        m_transcriptionText = noAudioText;
        emit changed();
        return;
    }
    m_isProcessing = true;
    m_transcriptionCaption = m_models.isDownloading()
        ? QStringLiteral("Waiting for local AI model download, then transcribing…")
        : QStringLiteral("Converting voice to text…");
    // Emitted before transcribing because the engine may answer within the call. The busy state is
    // then shown first and the result replaces it.
    emit changed();

    // Only the system speech backend needs the permission, so other models go straight to
    // transcription.
    if (model.backend != AIModelBackend::appleSpeech || m_transcription.isPermissionGranted()) {
        transcribe(*audio, model);
        return;
    }
    QPointer<LiveDemoStepModel> self(this);
    // The answer may come after this function has returned, so the audio and model are captured by
    // value, and the guarded pointer drops the answer if the step is gone.
    m_transcription.requestPermission([self, audio = *audio, model](bool granted) {
        if (self)
            self->handleSpeechAuthorization(granted, audio, model);
    });
}

void LiveDemoStepModel::transcribe(const QByteArray& audio, const AIModel& model)
{
    QPointer<LiveDemoStepModel> self(this);
    QObject* mainThreadContext = QCoreApplication::instance();
    m_transcription.transcribe(
        audio, [self, model, mainThreadContext](Expected<QString, TranscriptionEngine::TranscriptionError> result) {
            // Runs on the application's thread in either case, so the guarded pointer is tested
            // where the model is used. Queuing to the application object instead of this one gives
            // the call a target that outlives the step.
            auto deliver = [self, model, result = std::move(result)] {
                if (self)
                    self->handleTranscriptionResult(result, model);
            };
            // The state changes on the main thread only; an engine may answer from its own.
            if (QThread::currentThread() == mainThreadContext->thread())
                deliver();
            else
                QMetaObject::invokeMethod(mainThreadContext, std::move(deliver), Qt::QueuedConnection);
        });
}

// A refusal also ends processing and leaves text behind, so the user can continue without the
// permission.
void LiveDemoStepModel::handleSpeechAuthorization(bool granted, const QByteArray& audio, const AIModel& model)
{
    if (granted) {
        transcribe(audio, model);
        return;
    }
    m_isProcessing = false;
    m_transcriptionText = QStringLiteral("Speech permission needed.");
    m_transcriptionCaption = QStringLiteral("System Speech is not available on this computer. You can continue.");
    emit changed();
}

// Each of the three outcomes leaves a non-empty text or a success, and clears the busy flag, which
// makes showsContinue true. Trimming is only for the test: "  \n" counts as no words, while "
// Hello " is shown with its spaces.
void LiveDemoStepModel::handleTranscriptionResult(
    const Expected<QString, TranscriptionEngine::TranscriptionError>& result, const AIModel& model)
{
    m_isProcessing = false;
    if (!result) {
        m_transcriptionText = QStringLiteral("Failed to transcribe.");
        m_transcriptionCaption = QStringLiteral("Error: ") + result.error().description();
    } else if (!result.value().trimmed().isEmpty()) {
        m_transcriptionText = result.value();
        m_transcriptionCaption = QStringLiteral("Transcribed successfully using %1!").arg(model.name);
    } else {
        m_transcriptionText = QStringLiteral("No words were detected");
        m_transcriptionCaption = QStringLiteral("Audio captured but no speech recognized.");
    }
    emit changed();
}

void LiveDemoStepModel::handleTranscriptNotice(const QVariantMap& userInfo)
{
    const QVariant text = userInfo.value(QStringLiteral("text"));
    // The type is checked first because toString would also turn a number into text. Empty text is
    // skipped so it cannot wipe words already shown.
    if (text.typeId() != QMetaType::QString || text.toString().isEmpty())
        return;
    // Each notice replaces the whole text instead of adding to it: "Hello" followed by "Hello
    // world" shows "Hello world". The caption stays as it was.
    m_transcriptionText = text.toString();
    emit changed();
}

void LiveDemoStepModel::cancelAutoStop()
{
    m_autoStop.cancel();
    m_autoStop = {};
}
