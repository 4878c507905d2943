// Cloud takes: the capture with an optional live stream, and at the stop the live stream's final
// transcript or an upload of the recording to Deepgram, Groq or xAI.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "core/TextMetrics.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/notices/ErrorLogger.h"
#include "services/notices/NotificationManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"

namespace {
// Carries a cloud dictation take from the start of its capture to a transcript or a failure.
// beginCloudRecording starts the capture and may queue a live stream, whose partials are posted as
// notifications. stopCloudRecording moves the session to processing and passes the stream by
// ownership through finishCloudStopAfterConversion and handOffStoppedCloudTake to
// transcribeCloudRecording. There the stream's text is used or the recording is uploaded, and a
// success or failure handler takes over. The coroutines hold the coordinator and the take weakly,
// because either may be gone after a wait.
const QString kCloudLiveUpdate = QStringLiteral("LiveTranscriptionUpdate");
const QString kCloudLiveModel = QStringLiteral("nova-3");
const QString kCloudUploadModel = QStringLiteral("nova-2");
constexpr double kCloudLiveSampleRate = 16000;
// The voice-activity history is judged at the capture's hardware rate.
constexpr double kCloudVADSampleRate = 48000;

int cloudWordCount(const QString& text)
{
    // Splitting at single spaces yields empty pieces for double, leading or trailing blanks, and
    // these add nothing: "a  b " splits into "a", "", "b" and "", which gives 2. Tabs and line
    // breaks do not separate words here.
    int count = 0;
    for (const QStringView piece : QStringView(text).split(QLatin1Char(' ')))
        count += piece.isEmpty() ? 0 : 1;
    return count;
}
} // namespace

CloudBatchTranscription::Services AppCoordinator::cloudBatchServices() const
{
    return { resolveService(m_deps.groqTranscriptionService), resolveService(m_deps.deepgramTranscriptionService) };
}

std::optional<QString> AppCoordinator::cloudLanguage() const
{
    return CloudBatchTranscription::languageCode(
        m_deps.settings.autoDetectLanguage(), m_deps.settings.preferredLanguage());
}

bool AppCoordinator::isAwaitingTranscript(const QPointer<DictationTake>& take) const
{
    // The QPointer turns null when the take is destroyed, so the test covers a deleted take, one
    // that has ended and one that another take has replaced in m_take.
    return take && !take->hasEnded() && m_take.data() == take.data();
}

void AppCoordinator::beginCloudRecording(const AIModel& model)
{
    qCInfo(debugLog, "☁️ beginCloudRecording: %s (id=%s)", qUtf8Printable(model.name), qUtf8Printable(model.id));
    DictationTake& take = beginTake();
    take.beginRecordingPhase(model);
    take.setSession(RecordingSession::make(model, true));
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markRecordingStarted();
    if (SoundManager* sounds = resolveService(m_deps.soundManager))
        sounds->playStartSound();
    m_deps.appState.setRecordingState(RecordingState::recording());

    // The start sound has been requested before this point; with the outputs muted first it would
    // not be heard.
    SystemAudioManager* systemAudio = resolveService(m_deps.systemAudioManager);
    if (m_deps.settings.muteBackgroundAudio() && systemAudio) {
        systemAudio->muteOutputDevices();
        take.didMuteSystemOutput = true;
    }
    showRecordingWindow();
    // Text committed by an earlier take's stream would otherwise stand in front of this take's
    // partials.
    cloudLiveCommittedText.clear();

    if (model.backend == AIModelBackend::deepgram && m_deps.settings.deepgramLiveEnabled()
        && !m_deps.settings.deepgramAPIKey().isEmpty()) {
        // Backend, setting and stored key must all be there for a live stream. Without one of them
        // take.liveStream stays null, and the stop goes the upload way.
        if (DeepgramStreamingSessions* sessions = resolveService(m_deps.liveStreamingSessions)) {
            take.liveStream = std::make_shared<CloudLiveStream>(sessions->makeSession());
            // The stream opens once this start has returned.
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<AppCoordinator>(this), stream = std::weak_ptr<CloudLiveStream>(take.liveStream),
                    owner = QPointer<DictationTake>(&take)] {
                    // When the capture fails to start further down, take.liveStream is reset
                    // before the event loop gets to this queued call; the weak pointer then no
                    // longer locks and no connection is opened.
                    if (self)
                        static_cast<void>(runLiveCloudStream(stream, self, owner));
                },
                Qt::QueuedConnection);
        }
    }

    AudioManager* audio = audioManager();
    if (audio)
        audio->setAccumulateWhisperSamples(false);
    // A missing audio manager is turned into a failed start, so one failure path serves both
    // cases. Past that path audio is not null and is used without another test.
    const AudioManager::StartOutcome started
        = audio ? audio->startRecording() : AudioManager::StartOutcome::failed(QStringLiteral("No capture service"));
    if (!started.isStarted()) {
        // What was set up before the capture is taken back here: the muted output, the live stream
        // and the window. The take is finished last, with the capture's message as its reason.
        restoreMutedOutput(take);
        if (take.liveStream) {
            take.liveStream->cancel();
            take.liveStream.reset();
        }
        hideRecordingWindow();
        // The capture has told the user what to check; the session logs why and is idle for the next press.
        take.finish(DictationTake::Outcome::notStarted, started.message());
        return;
    }

    // The cap belongs to this take and acts only while it records.
    audio->setOnMaxDurationReached([self = QPointer<AppCoordinator>(this), owner = QPointer<DictationTake>(&take)] {
        if (self && owner && self->m_take == owner
            && self->m_deps.appState.recordingState().is(RecordingState::Case::recording))
            self->stopAtMaximumDuration();
    });
    if (take.liveStream) {
        audio->setOnAudioBuffer({});
        // The live stream gets its audio through the Whisper buffer callback alone; the other
        // buffer callback is emptied just before.
        audio->setOnWhisperAudioBuffer(take.liveStream->audioHook());
    }
    redrawIcon(RecordingState::recording());
}

QCoro::Task<> AppCoordinator::runLiveCloudStream(
    std::weak_ptr<CloudLiveStream> weakStream, QPointer<AppCoordinator> coordinator, QPointer<DictationTake> take)
{
    std::shared_ptr<CloudLiveStream> stream = weakStream.lock();
    // This runs from the event queue, so the take may have been stopped or dropped since it was
    // queued; then there is nothing to open.
    if (!stream || !coordinator || stream->isReadingStopped())
        co_return;
    CloudStreamingConfig config;
    config.apiKey = coordinator->m_deps.settings.deepgramAPIKey();
    config.model = kCloudLiveModel;
    config.language = coordinator->cloudLanguage();
    config.sampleRate = kCloudLiveSampleRate;
    Expected<void> started = unexpected(Error());
    started = co_await stream->session().start(std::move(config));
    // A stream that cannot open leaves the take without live text; its stop uploads the recording.
    if (!started) {
        debugPrint("Live stream did not start: %s", qUtf8Printable(started.error().message));
        co_return;
    }
    // The stop may have come while the session was opening; its partials are then no longer
    // wanted.
    if (stream->isReadingStopped())
        co_return;
    // The partials have a shared pointer of their own, so next() can still be awaited after the
    // session's owner has let go of the stream.
    std::shared_ptr<CloudPartialStream> partials = stream->session().interim();
    // Held weakly from here on: the take, or its stop, decides how long the stream lives.
    stream.reset();
    for (;;) {
        std::optional<CloudPartial> partial;
        partial = co_await partials->next();
        if (!partial)
            co_return;
        // Locked anew for each partial and released at the end of the pass. Held across the wait
        // in next(), it would keep alive a stream that the take has already given up.
        const std::shared_ptr<CloudLiveStream> current = weakStream.lock();
        if (!current || current->isReadingStopped() || !coordinator || !take || take->hasEnded())
            co_return;
        coordinator->handleCloudPartial(*partial);
    }
}

void AppCoordinator::handleCloudPartial(const CloudPartial& partial)
{
    // Final pieces are joined with one space, while an unfinished piece travels as pending and is
    // not stored. After the finals "Hello there" and "my friend" and the partial "how", the post
    // carries "Hello there my friend" with "how" pending. An empty final piece adds no text but
    // still clears the pending part.
    if (partial.isFinal && !partial.text.isEmpty()) {
        if (!cloudLiveCommittedText.isEmpty())
            cloudLiveCommittedText += QLatin1Char(' ');
        cloudLiveCommittedText += partial.text;
    }
    m_deps.notificationCenter.post(kCloudLiveUpdate,
        { { QStringLiteral("text"), cloudLiveCommittedText },
            { QStringLiteral("pending"), partial.isFinal ? QString() : partial.text } });
}

void AppCoordinator::stopCloudRecording()
{
    // Outside a recording there is nothing to stop; a stop while the transcript is on its way
    // would fail the take.
    if (!m_deps.appState.recordingState().is(RecordingState::Case::recording)) {
        debugPrint("stopCloudRecording ignored: the session is not recording");
        return;
    }
    if (!m_take) {
        debugPrint("stopCloudRecording found a recording without a take");
        // Without a take there is no finish to call, so the session is sent back to idle directly
        // instead of staying in recording.
        returnToIdle();
        return;
    }
    qCInfo(debugLog, "🛑 stopCloudRecording called");
    DictationTake& take = *m_take;
    // The front window is noted at the stop, before the waits that follow, since the user may
    // change windows while the transcript is on its way.
    take.target = textInsertionManager() ? textInsertionManager()->frontWindow() : TargetWindow {};
    // Reads and clears the flag in one step. A quick tap or double press sets it to throw away
    // just this take; left set, it would throw away the next one too.
    const bool discarded = std::exchange(suppressNextNoSpeechNotice, false);
    if (!discarded) {
        if (SoundManager* sounds = resolveService(m_deps.soundManager))
            sounds->playStopSound();
    }
    // The state leaves recording before the first wait, so a second stop is turned away by the
    // check at the top.
    m_deps.appState.setRecordingState(RecordingState::processing());
    hideRecordingWindow();
    // Blocks the capture still hands over before its end reach the stream; finish takes them too.
    std::shared_ptr<CloudLiveStream> stream = std::exchange(take.liveStream, nullptr);
    // Dropping the returned QCoro task does not stop the coroutine, which runs on by itself. That
    // is why it gets guarded pointers to the coordinator and the take, and ownership of the
    // stream.
    static_cast<void>(finishCloudStopAfterConversion(endCapture(take, AudioManager::AudioEngine::cloud),
        QPointer<AppCoordinator>(this), QPointer<DictationTake>(&take), std::move(stream), discarded));
}

// Waits for the recorded bytes and goes on only if the take is still the awaited one. Otherwise no
// later step will close the stream, since it has been moved out of the take, so it is cancelled
// here.
QCoro::Task<> AppCoordinator::finishCloudStopAfterConversion(QCoro::Task<std::optional<QByteArray>> conversion,
    QPointer<AppCoordinator> coordinator, QPointer<DictationTake> take, std::shared_ptr<CloudLiveStream> stream,
    bool discarded)
{
    std::optional<QByteArray> bytes;
    bytes = co_await conversion;
    if (!coordinator || !coordinator->isAwaitingTranscript(take)) {
        debugPrint("Dropping the audio of a cloud take that has ended");
        if (stream)
            stream->cancel();
        co_return;
    }
    coordinator->handOffStoppedCloudTake(*take, std::move(bytes), std::move(stream), discarded);
}

// Sorts out a stopped take in a fixed order: discarded, no audio, no speech, no model, and last
// the transcription. Because the discard is tested first, a discarded take ends without an error
// even when its bytes are missing.
void AppCoordinator::handOffStoppedCloudTake(
    DictationTake& take, std::optional<QByteArray> bytes, std::shared_ptr<CloudLiveStream> stream, bool discarded)
{
    if (discarded || !bytes) {
        if (stream)
            stream->cancel();
        if (discarded) {
            take.finish(DictationTake::Outcome::discarded);
            return;
        }
        qCCritical(debugLog, "❌ stopRecording returned nil");
        handleTranscriptionFailure(QStringLiteral("Failed to capture audio data"));
        return;
    }

    // The take keeps the recording because finalizeTranscription later moves it into the delivery.
    // The upload gets a QByteArray of its own, which shares the data through Qt's implicit
    // sharing, so emptying take.audio does not affect it.
    take.audio = bytes;
    qCInfo(debugLog, "📊 Captured %d bytes for cloud transcription", static_cast<int>(bytes->size()));
    take.metadata().audioByteCount = bytes->size();
    AudioManager* audio = audioManager();
    const double duration = audio ? audio->lastRecordingDuration() : 0.0;
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markRecordingEnded(0, duration);

    // With a live stream its result decides whether there was speech.
    VADManager* vad = resolveService(m_deps.vadManager);
    if (!stream && vad && vad->config().enabled) {
        const QList<VADManager::SpeechProbability> history
            = audio ? audio->recordedVADHistory() : QList<VADManager::SpeechProbability>();
        // An empty history counts as silence: with voice-activity detection enabled and no live
        // stream, a take without recorded probabilities ends here and nothing is uploaded.
        if (history.isEmpty() || !vad->analyzeSpeech(history, kCloudVADSampleRate).hasSignificantSpeech) {
            m_deps.notificationManager.showNotification(QStringLiteral("No Speech Detected"),
                QStringLiteral("The recording didn't contain any clear speech. Please try again."), false);
            take.finish(DictationTake::Outcome::noSpeech);
            return;
        }
    }

    const std::optional<AIModel> model = cloudSessionModel();
    if (!model) {
        if (stream)
            stream->cancel();
        handleTranscriptionFailure(QStringLiteral("No model selected"));
        return;
    }
    // The coroutine runs at once up to its first real wait, so a missing key or an unknown backend
    // may already have failed the take when this call returns. The test below therefore comes
    // after it, and the timeout is armed only for a take that still waits.
    static_cast<void>(transcribeCloudRecording(
        QPointer<AppCoordinator>(this), QPointer<DictationTake>(&take), *model, std::move(stream), duration, *bytes));
    // A cloud answer that never comes must not hold the take in processing: it gets a local take's limit.
    if (isAwaitingTranscript(QPointer<DictationTake>(&take))) {
        redrawIcon(RecordingState::processing());
        armProcessingTimeout(take, duration);
    }
}

// Prefers the model the take was started with, found by its id among the available ones, since
// another may have been selected meanwhile. If the take has no session or the id is no longer
// listed, the currently selected model is used. Without a model manager there is no model, and the
// caller fails the take.
std::optional<AIModel> AppCoordinator::cloudSessionModel() const
{
    ModelManager* models = m_deps.modelManager;
    if (!models)
        return std::nullopt;
    if (m_take && m_take->session()) {
        const QString id = m_take->session()->modelID;
        for (const AIModel& model : models->availableModels()) {
            if (model.id == id)
                return model;
        }
    }
    return models->currentModel();
}

// Gets the text from the model's backend and passes it to the success or failure handler. A
// Deepgram take with a stream asks the stream first and uploads only if that brings no text;
// without one it uploads straight away. Groq and xAI share a branch. Model, bytes and pointers
// come by value because the coroutine outlives its caller. Branches that report their own failure
// leave with co_return, so the failure is not handled a second time at the end.
QCoro::Task<> AppCoordinator::transcribeCloudRecording(QPointer<AppCoordinator> coordinator,
    QPointer<DictationTake> take, AIModel model, std::shared_ptr<CloudLiveStream> stream, double duration,
    QByteArray bytes)
{
    AppSettings& settings = coordinator->m_deps.settings;
    const std::optional<QString> language = coordinator->cloudLanguage();
    const CloudBatchTranscription::Services services = coordinator->cloudBatchServices();
    Expected<QString> result = QString();

    switch (model.backend) {
    case AIModelBackend::deepgram:
        if (stream) {
            Expected<QString> live = QString();
            live = co_await stream->finish();
            if (!coordinator)
                co_return;
            // A transcript of blanks only counts as nothing heard and leads to the upload, just as
            // an error does.
            const bool heard = live && !TextMetrics::trimmed(*live).isEmpty();
            // The stream has carried the whole take, so its seconds count even when the take was
            // given up while the stream closed.
            const QDateTime now = coordinator->m_deps.clock.now();
            // The entry's time is counted back from now by the take's length: 12.5 seconds give
            // now minus 12500 ms. It is labelled batchFallback whenever nothing was heard, even if
            // the take has ended and no upload follows.
            if (UsageMeter* meter = resolveService(coordinator->m_deps.usageMeter))
                meter->record({ QStringLiteral("Deepgram"), kCloudLiveModel, duration,
                    now.addMSecs(-static_cast<qint64>(duration * 1000)),
                    heard ? QStringLiteral("streamed") : QStringLiteral("batchFallback") });
            if (!coordinator->isAwaitingTranscript(take))
                co_return;
            if (heard) {
                qCInfo(debugLog, "✅ Deepgram live returned %d chars", TextMetrics::graphemeCount(*live));
                result = *live;
                break;
            }
            // A lost, interrupted or empty live stream: the whole recording goes up instead.
            qCCritical(debugLog, "⚠️ Deepgram live failed; using REST batch fallback");
            result = co_await CloudBatchTranscription::transcribe(
                services, AIModelBackend::deepgram, bytes, language, settings.deepgramAPIKey());
        } else {
            const QString key = settings.deepgramAPIKey();
            // Tested before the transcription phase begins, so a missing key fails the take
            // without announcing an upload.
            if (key.isEmpty()) {
                coordinator->handleTranscriptionFailure(
                    QStringLiteral("Deepgram API key not configured. Please add your API key in Settings > API Keys."));
                co_return;
            }
            take->beginTranscriptionPhase(
                QStringLiteral("Deepgram"), kCloudUploadModel, QStringLiteral("Uploading audio to Deepgram..."));
            if (PerformanceMonitor* monitor = resolveService(coordinator->m_deps.performanceMonitor))
                monitor->markTranscriptionStarted(QStringLiteral("Deepgram"), kCloudUploadModel);
            result = co_await CloudBatchTranscription::transcribe(
                services, AIModelBackend::deepgram, bytes, language, key);
        }
        break;
    case AIModelBackend::groq: {
        const QString key = settings.groqAPIKey();
        using Provider = GroqTranscriptionService::Provider;
        // One stored key serves both providers of this branch, so the message names the key
        // prefixes of both, taken from the service itself.
        if (key.isEmpty()) {
            coordinator->handleTranscriptionFailure(QStringLiteral("Cloud transcription API key not configured. Add a "
                                                                   "Groq (")
                + GroqTranscriptionService::keyPrefix(Provider::groq) + QStringLiteral("…) or xAI Grok (")
                + GroqTranscriptionService::keyPrefix(Provider::xai)
                + QStringLiteral("…) key in Settings > API Keys."));
            co_return;
        }
        // The trimmed key decides between Groq and xAI. The name and model label shown in the
        // status, the monitor and the log follow from that choice, whereas the service receives
        // the key as stored.
        const Provider kind = GroqTranscriptionService::providerFor(TextMetrics::trimmed(key));
        const QString provider = GroqTranscriptionService::displayName(kind);
        const QString modelLabel
            = kind == Provider::xai ? QStringLiteral("stt") : QStringLiteral("whisper-large-v3-turbo");
        // The key itself is never logged.
        qCInfo(debugLog, "☁️ Transcribing with %s... audioSize=%d apiKeyLen=%d", qUtf8Printable(provider),
            static_cast<int>(bytes.size()), static_cast<int>(key.size()));
        take->beginTranscriptionPhase(
            provider, modelLabel, QStringLiteral("Uploading audio to ") + provider + QStringLiteral("..."));
        if (PerformanceMonitor* monitor = resolveService(coordinator->m_deps.performanceMonitor))
            monitor->markTranscriptionStarted(provider, modelLabel);
        result = co_await CloudBatchTranscription::transcribe(services, AIModelBackend::groq, bytes, language, key);
        if (result && coordinator)
            qCInfo(debugLog, "✅ %s returned %d chars", qUtf8Printable(provider), TextMetrics::graphemeCount(*result));
        break;
    }
    default:
        coordinator->handleTranscriptionFailure(QStringLiteral("Unknown cloud model: ") + model.name);
        co_return;
    }

    // The take may have ended while the service worked (a press, the app quitting): nothing waits.
    if (!coordinator || !coordinator->isAwaitingTranscript(take)) {
        debugPrint("Dropping a cloud answer for a take that has ended");
        co_return;
    }
    if (result)
        coordinator->handleCloudTranscriptionSuccess(*result, model, duration, take);
    else
        coordinator->handleCloudTranscriptionFailure(result.error(), model);
}

// Closes the transcription phase, reports the word count and sends the text into the shared result
// pipeline. The same text fills the first two fields of the record, and the optional ones stay
// empty, so a cloud take has no prefix to type ahead. Whether the take may still be delivered is
// decided again in processAndInsertText.
void AppCoordinator::handleCloudTranscriptionSuccess(
    const QString& text, const AIModel& model, double duration, DictationTake* take)
{
    if (!take)
        return;
    take->endTranscriptionPhase();
    const int words = cloudWordCount(text);
    if (PerformanceMonitor* monitor = resolveService(m_deps.performanceMonitor))
        monitor->markTranscriptionCompleted(words);
    m_deps.errorLogger.logInfo(QStringLiteral("Cloud transcription successful"), QStringLiteral("Transcription"),
        { { QStringLiteral("wordCount"), QString::number(words) },
            { QStringLiteral("recordingDuration"), QString::asprintf("%.1fs", duration) },
            { QStringLiteral("model"), model.name } });
    processAndInsertText(
        FinalizedTranscription { text, text, std::nullopt, std::nullopt, std::nullopt }, duration, take);
}

// Logs the error with the model's name, then joins the failure path that a missing key or missing
// audio also takes, passing on only the message.
void AppCoordinator::handleCloudTranscriptionFailure(const Error& error, const AIModel& model)
{
    qCCritical(debugLog, "❌ Cloud transcription FAILED: %s", qUtf8Printable(error.message));
    m_deps.errorLogger.logError(error, QStringLiteral("Transcription"), { { QStringLiteral("model"), model.name } });
    handleTranscriptionFailure(error.message);
}
