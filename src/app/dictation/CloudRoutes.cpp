// The cloud routes: an upload of the whole recording, and Deepgram's live stream.

#include "app/dictation/CloudRoutes.h"

#include "app/dictation/CloudLiveStream.h"
#include "app/dictation/DictationTake.h"
#include "core/TextMetrics.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "services/settings/AppSettings.h"

namespace {
// Each post under this name carries the whole text so far, not just the new words, so a receiver
// replaces what it shows instead of adding to it.
const QString kCloudLiveUpdate = QStringLiteral("LiveTranscriptionUpdate");
// The stream's configuration and its usage record both take the model from here, so what is
// counted is what was asked for.
const QString kCloudLiveModel = QStringLiteral("nova-3");
// Has to agree with the 16 kHz blocks the relay delivers; another value would describe the samples
// wrongly to the service.
constexpr double kCloudLiveSampleRate = 16000;
} // namespace

CloudBatchTranscription::Services CloudBatchRoute::services() const
{
    return { &m_session.groqTranscriptionService, &m_session.deepgramTranscriptionService };
}

std::optional<QString> CloudBatchRoute::language() const
{
    return CloudBatchTranscription::languageCode(
        m_session.settings.autoDetectLanguage(), m_session.settings.preferredLanguage());
}

// Read from the settings at each call. An empty string stands both for no provider and for no key,
// so callers that need to tell them apart test m_provider first.
QString CloudBatchRoute::apiKey() const
{
    return m_provider ? m_provider->apiKey(m_session.settings) : QString();
}

std::optional<AIModel> CloudBatchRoute::sessionModel(const DictationTake& take) const
{
    ModelManager& models = m_session.modelManager;
    // An id that is no longer among the available models falls through to the current model, just
    // like a take without a session.
    if (take.session()) {
        const QString id = take.session()->modelID;
        for (const AIModel& model : models.availableModels()) {
            if (model.id == id)
                return model;
        }
    }
    return models.currentModel();
}

// Each refusal has already been reported to the host, so a caller that gets no model only has to
// clean up and return. Only absent bytes are refused here; an empty array passes.
std::optional<AIModel> CloudBatchRoute::acceptRecording(DictationTake& take, const std::optional<QByteArray>& bytes)
{
    if (!bytes) {
        qCCritical(debugLog, "stopRecording returned nil");
        m_host.failTranscription(QStringLiteral("Failed to capture audio data"));
        return std::nullopt;
    }
    qCInfo(debugLog, "Captured %d bytes for cloud transcription", static_cast<int>(bytes->size()));
    take.metadata().audioByteCount = bytes->size();
    const std::optional<AIModel> model = sessionModel(take);
    if (!model)
        m_host.failTranscription(QStringLiteral("No model selected"));
    return model;
}

void CloudBatchRoute::transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration)
{
    const std::optional<AIModel> model = acceptRecording(take, bytes);
    if (!model)
        return;
    // Dereferencing bytes is allowed because acceptRecording gives no model without them. The task
    // is dropped on purpose: the coroutine runs on by itself and reports through the host or the
    // sink.
    static_cast<void>(upload(this, lifetime(), &take, *model, duration, *bytes));
}

// The arguments are taken by value because the coroutine outlives the call that started it. The
// route is a plain pointer, so after a wait it may be used only once `alive` has been checked.
QCoro::Task<> CloudBatchRoute::upload(CloudBatchRoute* route, QPointer<QObject> alive, QPointer<DictationTake> take,
    AIModel model, double duration, QByteArray bytes)
{
    // Up to the first co_await this runs inside the caller's transcribe, so these failures reach
    // the host before that call returns, and the take is still there to be used without a check.
    if (!route->m_provider) {
        route->m_host.failTranscription(QStringLiteral("Unknown cloud model: ") + model.name);
        co_return;
    }
    // This reference points into the route, so it is used only before the wait; the labels are a
    // copy and stay valid after it.
    const Provider& provider = *route->m_provider;
    const QString key = route->apiKey();
    if (key.isEmpty()) {
        route->m_host.failTranscription(provider.missingKeyMessage);
        co_return;
    }
    const Labels labels = provider.labels(key);
    // The key itself is never logged.
    qCInfo(debugLog, "Transcribing with %s... audioSize=%d apiKeyLen=%d", qUtf8Printable(labels.provider),
        static_cast<int>(bytes.size()), static_cast<int>(key.size()));
    take->beginTranscriptionPhase(
        labels.provider, labels.model, QStringLiteral("Uploading audio to ") + labels.provider + QStringLiteral("..."));
    route->m_session.performanceMonitor.markTranscriptionStarted(labels.provider, labels.model);
    Expected<QString> result = QString();
    result = co_await CloudBatchTranscription::transcribe(
        route->services(), provider.service, bytes, route->language(), key);
    if (!alive)
        co_return;
    if (result)
        qCInfo(debugLog, "%s returned %d chars", qUtf8Printable(labels.provider), TextMetrics::graphemeCount(*result));
    // The take may be gone by now, leaving the pointer null; deliver asks the host about it before
    // anything is passed on.
    route->deliver(std::move(result), model, duration, take);
}

void CloudBatchRoute::deliver(
    Expected<QString> result, const AIModel& model, double duration, const QPointer<DictationTake>& take)
{
    // The take may have ended while the service worked (a press, the app quitting): nothing waits.
    if (!m_host.isAwaitingTranscript(take)) {
        debugPrint("Dropping a cloud answer for a take that has ended");
        return;
    }
    m_sink.handleCloudResult(std::move(result), model, duration, take);
}

// `done` gets nothing, at once, when there is no provider or key. A failed upload still gives an
// answer, with the error in its transcript. If the route goes during the upload, `done` is not
// called.
void CloudBatchRoute::retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done)
{
    const QString key = apiKey();
    if (!m_provider || key.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // The lambda captures nothing and takes all it needs as parameters: those are kept in the
    // coroutine's frame, while captures would die with the lambda when retranscribe returns, in
    // the middle of the upload.
    auto run = [](QPointer<QObject> alive, CloudBatchTranscription::Services services, AIModelBackend service,
                   QByteArray audio, std::optional<QString> language, QString key, Labels labels, QString name,
                   RetranscriptionDone done) -> QCoro::Task<> {
        Expected<QString> transcript = QString();
        transcript = co_await CloudBatchTranscription::transcribe(services, service, audio, language, key);
        if (!alive)
            co_return;
        done(RetranscriptionAnswer { std::move(transcript), labels.provider, labels.model,
            QStringLiteral("Transcription updated with ") + name + QLatin1Char('.'), true });
    };
    static_cast<void>(run(lifetime(), services(), m_provider->service, audio, language(), key, m_provider->labels(key),
        model.name, done));
}

// The live stream -----------------------------------------------------------------------------------

void CloudLiveRoute::willStartCapture(DictationTake& take, const AIModel&)
{
    // Cleared before the settings are looked at, so a take without a live stream does not show the
    // words of the one before.
    m_committedText.clear();
    // Leaving the take without a new stream is what selects the upload: startLive, checksSpeech,
    // cancel and transcribe all decide by whether take.liveStream is set.
    if (!m_session.settings.deepgramLiveEnabled() || m_session.settings.deepgramAPIKey().isEmpty())
        return;
    // The take holds the stream, and the queued call gets only a weak pointer, so a take cancelled
    // before the call runs does not open a connection. With m_lifetime as its context, the call is
    // dropped if that object goes first, which keeps `this` valid inside it.
    take.liveStream = std::make_shared<CloudLiveStream>(m_session.liveStreamingSessions.makeSession());
    // The stream opens once this start has returned.
    QMetaObject::invokeMethod(
        &m_lifetime,
        [this, stream = std::weak_ptr<CloudLiveStream>(take.liveStream), owner = QPointer<DictationTake>(&take)] {
            static_cast<void>(readPartials(this, lifetime(), stream, owner));
        },
        Qt::QueuedConnection);
}

bool CloudLiveRoute::startLive(DictationTake& take, AudioManager& audio)
{
    if (take.liveStream) {
        audio.setOnAudioBuffer({});
        audio.setOnWhisperAudioBuffer(take.liveStream->audioHook());
    }
    return true;
}

bool CloudLiveRoute::checksSpeech(const DictationTake& take) const
{
    // With a live stream its result decides whether there was speech.
    return !take.liveStream;
}

void CloudLiveRoute::cancel(DictationTake& take)
{
    // Letting go of the pointer would not be enough: readPartials holds a share of its own while
    // the session starts, so the session is ended explicitly first.
    if (take.liveStream) {
        take.liveStream->cancel();
        take.liveStream.reset();
    }
}

QCoro::Task<> CloudLiveRoute::readPartials(CloudLiveRoute* route, QPointer<QObject> alive,
    std::weak_ptr<CloudLiveStream> weakStream, QPointer<DictationTake> take)
{
    std::shared_ptr<CloudLiveStream> stream = weakStream.lock();
    if (!stream || !alive || stream->isReadingStopped())
        co_return;
    CloudStreamingConfig config;
    config.apiKey = route->m_session.settings.deepgramAPIKey();
    config.model = kCloudLiveModel;
    config.language = route->language();
    config.sampleRate = kCloudLiveSampleRate;
    Expected<void> started = unexpected(Error());
    // The strong pointer is held across this wait so that the session cannot be destroyed while it
    // starts, even if the take lets go of it.
    started = co_await stream->session().start(std::move(config));
    // A stream that cannot open leaves the take without live text; its stop uploads the recording.
    if (!started) {
        debugPrint("Live stream did not start: %s", qUtf8Printable(started.error().message));
        co_return;
    }
    // The reader may have been told to stop while the session was starting.
    if (stream->isReadingStopped())
        co_return;
    std::shared_ptr<CloudPartialStream> partials = stream->session().interim();
    // Held weakly from here on: the take, or its stop, decides how long the stream lives.
    stream.reset();
    for (;;) {
        std::optional<CloudPartial> partial;
        partial = co_await partials->next();
        if (!partial)
            co_return;
        // Everything may have changed during the wait, so it is all checked again before the route
        // is touched. The lock lasts for one round only; the next wait does not keep the stream
        // alive.
        const std::shared_ptr<CloudLiveStream> current = weakStream.lock();
        if (!current || current->isReadingStopped() || !alive || !take || take->hasEnded())
            co_return;
        route->showPartial(*partial);
    }
}

void CloudLiveRoute::showPartial(const CloudPartial& partial)
{
    // Final pieces are joined with one space: "Hello there." and then "How are you" give "Hello
    // there. How are you". An empty final piece adds neither text nor space.
    if (partial.isFinal && !partial.text.isEmpty()) {
        if (!m_committedText.isEmpty())
            m_committedText += QLatin1Char(' ');
        m_committedText += partial.text;
    }
    // With "Hello there." committed, an interim "How are" is posted as text "Hello there." and
    // pending "How are". A final piece is already part of the text, so its pending is empty;
    // otherwise its words would show twice.
    m_session.notificationCenter.post(kCloudLiveUpdate,
        { { QStringLiteral("text"), m_committedText },
            { QStringLiteral("pending"), partial.isFinal ? QString() : partial.text } });
}

void CloudLiveRoute::transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration)
{
    // Blocks the capture still handed over before its end have reached the stream; finish takes them too.
    std::shared_ptr<CloudLiveStream> stream = std::exchange(take.liveStream, nullptr);
    // The take has given up its pointer above, so a later cancel of the take no longer reaches the
    // stream, and finishStream can run to its end and count the usage.
    if (!stream) {
        CloudBatchRoute::transcribe(take, std::move(bytes), duration);
        return;
    }
    const std::optional<AIModel> model = acceptRecording(take, bytes);
    // acceptRecording has already failed the take. The stream is now held only here, so it has to
    // be ended here.
    if (!model) {
        stream->cancel();
        return;
    }
    static_cast<void>(finishStream(this, lifetime(), &take, *model, std::move(stream), duration, *bytes));
}

QCoro::Task<> CloudLiveRoute::finishStream(CloudLiveRoute* route, QPointer<QObject> alive, QPointer<DictationTake> take,
    AIModel model, std::shared_ptr<CloudLiveStream> stream, double duration, QByteArray bytes)
{
    Expected<QString> live = QString();
    live = co_await stream->finish();
    if (!alive)
        co_return;
    // An error and a transcript of nothing but white space both count as not heard and lead to the
    // upload.
    const bool heard = live && !TextMetrics::trimmed(*live).isEmpty();
    // The stream has carried the whole take, so its seconds count even when the take was given up
    // while the stream closed.
    const QDateTime now = route->m_session.clock.now();
    // The start is counted back from now: a duration of 2.5 seconds puts it 2500 ms earlier.
    route->m_session.usageMeter.record(
        { QStringLiteral("Deepgram"), kCloudLiveModel, duration, now.addMSecs(-static_cast<qint64>(duration * 1000)),
            heard ? QStringLiteral("streamed") : QStringLiteral("batchFallback") });
    // Asked before the fallback, so a take that was given up does not cause an upload nobody waits
    // for.
    if (!route->m_host.isAwaitingTranscript(take))
        co_return;
    Expected<QString> result = QString();
    if (heard) {
        qCInfo(debugLog, "Deepgram live returned %d chars", TextMetrics::graphemeCount(*live));
        result = *live;
    } else {
        // A lost, interrupted or empty live stream: the whole recording goes up instead.
        qCCritical(debugLog, "Deepgram live failed; using REST batch fallback");
        // The provider can be dereferenced without a check because this class's constructor
        // requires one. Language and key are read afresh from the settings.
        result = co_await CloudBatchTranscription::transcribe(
            route->services(), route->m_provider->service, bytes, route->language(), route->apiKey());
        if (!alive)
            co_return;
    }
    route->deliver(std::move(result), model, duration, take);
}
