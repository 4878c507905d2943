/*
 * Scripted speech-recognition engines and cloud services for tests that need control over when and
 * how a result arrives. The callback-style fakes log a call and keep its completion, which the
 * test invokes later. The coroutine-style fakes answer from a result field, and those with a Gate
 * can be held until the test opens it. Audio buffers are collected in lists instead of the log.
 * Loading a model does not change availability or the loaded name; the test sets those itself.
 */
#pragma once

#include "services/recognition/DeepgramTranscriptionService.h"
#include "services/recognition/GroqTranscriptionService.h"
#include "services/recognition/ParaformerEngine.h"
#include "services/recognition/ParakeetEngine.h"
#include "services/recognition/SenseVoiceEngine.h"
#include "services/recognition/TranscriptionEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

#include <QSet>
#include <utility>

class FakeTranscriptionEngine : public TranscriptionEngine, public CallRecorder
{
public:
    // Answers both the query and the request, so a test that wants the request to change the
    // answer flips it in between.
    bool permissionGranted = true;
    // Completions the session handed over, so a test can deliver results.
    TextCompletion liveCompletion;
    // Shared by transcribe and transcribeWithWhisper in call order: after one of each, index 0
    // belongs to the first call and index 1 to the second. Entries stay after being invoked.
    QList<TextCompletion> transcribeCompletions;
    QList<AudioBuffer> appendedBuffers;

    bool isPermissionGranted() const override { return permissionGranted; }
    void requestPermission(std::function<void(bool)> completion) override
    {
        record(QStringLiteral("TranscriptionEngine.requestPermission"));
        // The completion runs inside the call, before requestPermission returns; an empty one is
        // skipped, since calling an empty std::function throws.
        if (completion)
            completion(permissionGranted);
    }
    void startLiveTranscription(const AudioFormat& format, TextCompletion completion) override
    {
        record(QStringLiteral("TranscriptionEngine.startLiveTranscription(%1 Hz, %2 ch)")
                   .arg(format.sampleRate)
                   .arg(format.channelCount));
        // A new start replaces the previous completion. Stopping or cancelling leaves it in place,
        // so a test can still deliver a late result.
        liveCompletion = std::move(completion);
    }
    void appendAudioBuffer(const AudioBuffer& buffer) override { appendedBuffers << buffer; }
    void stopLiveTranscription() override { record(QStringLiteral("TranscriptionEngine.stopLiveTranscription")); }
    void cancelTranscription() override { record(QStringLiteral("TranscriptionEngine.cancelTranscription")); }
    void transcribe(const QByteArray& audio, TextCompletion completion) override
    {
        record(QStringLiteral("TranscriptionEngine.transcribe(%1 bytes)").arg(audio.size()));
        transcribeCompletions << std::move(completion);
    }
    void transcribeWithWhisper(const QByteArray& audio, const QString& modelId, TextCompletion completion) override
    {
        record(
            QStringLiteral("TranscriptionEngine.transcribeWithWhisper(%1 bytes, %2)").arg(audio.size()).arg(modelId));
        transcribeCompletions << std::move(completion);
    }
};

class FakeWhisperEngine : public WhisperEngine, public CallRecorder
{
public:
    bool available = false;
    std::optional<QString> loadedName;
    // One entry per loadModel call, oldest first, so overlapping loads can be finished in any
    // order the test likes.
    QList<LoadCompletion> loadCompletions;
    ResultCompletion streamingStartCompletion;
    ResultCompletion streamingEndCompletion;
    QList<ResultCompletion> transcribeCompletions;
    // Not emptied by a new stream, an end or a reset; buffers of successive streams run on in one
    // list.
    QList<AudioBuffer> appendedBuffers;
    // When set, a stream start fails with it at once, inside the call.
    std::optional<WhisperError> streamingStartFailure;

    bool isAvailable() const override { return available; }
    std::optional<QString> loadedModelName() const override { return loadedName; }
    void loadModel(const AIModel& model, LoadCompletion completion) override
    {
        record(QStringLiteral("WhisperEngine.loadModel(%1)").arg(model.id));
        loadCompletions << std::move(completion);
    }
    void transcribe(const QByteArray& audio, ResultCompletion completion) override
    {
        record(QStringLiteral("WhisperEngine.transcribe(%1 bytes)").arg(audio.size()));
        transcribeCompletions << std::move(completion);
    }
    void startStreamingTranscription(ResultCompletion completion) override
    {
        record(QStringLiteral("WhisperEngine.startStreamingTranscription"));
        // Stored before the failure check, because the failure is delivered through the stored
        // completion. It remains afterwards, so its presence does not mean that the start is still
        // pending.
        streamingStartCompletion = std::move(completion);
        if (streamingStartFailure)
            streamingStartCompletion(unexpected(*streamingStartFailure));
    }
    void appendAudioBuffer(const AudioBuffer& buffer) override { appendedBuffers << buffer; }
    void endStreamingTranscription(ResultCompletion completion) override
    {
        record(QStringLiteral("WhisperEngine.endStreamingTranscription"));
        // Kept apart from the start completion, so a test can deliver the two answers
        // independently.
        streamingEndCompletion = std::move(completion);
    }
    void resetStreamingSession() override { record(QStringLiteral("WhisperEngine.resetStreamingSession")); }

    bool isLoading() const override { return m_loading; }
    double loadingProgress() const override { return m_loadingProgress; }
    QString loadingStage() const override { return m_loadingStage; }
    void publishLoadingProgress(double progress)
    {
        m_loadingProgress = progress;
        // Emitted on every call, even for an unchanged value, unlike the signals of
        // publishLoading.
        emit loadingProgressChanged();
    }
    void publishLoading(bool loading, const QString& stage = {})
    {
        // Each signal goes out only on a real change, the stage first: a slot on
        // loadingStageChanged still reads the old loading flag. Omitting the stage clears it, so
        // publishLoading(false) after publishLoading(true, "x") emits both signals.
        if (m_loadingStage != stage) {
            m_loadingStage = stage;
            emit loadingStageChanged();
        }
        if (m_loading != loading) {
            m_loading = loading;
            emit isLoadingChanged();
        }
    }

private:
    bool m_loading = false;
    double m_loadingProgress = 0.0;
    QString m_loadingStage;
};

// A scripted engine of the on-device audio package; `name` prefixes the recorded calls.
template <typename Engine> class FakeLocalBatchEngine : public Engine, public CallRecorder
{
public:
    // The Engine base is default-constructed, so only engine interfaces that allow this can be
    // used as the template argument.
    explicit FakeLocalBatchEngine(QString name)
        : m_name(std::move(name))
    { }

    bool available = false;
    std::optional<QString> loadedModelID;
    QSet<QString> cachedModelIds;
    QList<LocalBatchEngine::LoadCompletion> loadCompletions;
    // Read after the wait, not when the call starts, so a test can still change the answer while a
    // transcription is held. The same value answers every later call until it is replaced.
    Expected<WhisperTranscriptionResult> transcribeResult = WhisperTranscriptionResult {};
    // A transcription answers on a later turn of the event loop, as the engine's worker does; while
    // `holdAnswer` is set it waits until the test opens `answer`.
    bool holdAnswer = false;
    // One gate for all transcriptions of this engine; overlapping calls share its state.
    Gate answer;

    bool isAvailable() const override { return available; }
    std::optional<QString> currentModelID() const override { return loadedModelID; }
    void loadModel(const AIModel& model, LocalBatchEngine::LoadCompletion completion) override
    {
        record(m_name + QStringLiteral(".loadModel(%1)").arg(model.id));
        loadCompletions << std::move(completion);
    }
    bool isModelCached(const QString& modelId) const override { return cachedModelIds.contains(modelId); }
    // The audio is taken by value, so the coroutine frame owns it across the suspension below.
    QCoro::Task<Expected<WhisperTranscriptionResult>> transcribe(QByteArray audio) override
    {
        // Logged before the first wait, so a test sees the call while its answer is still held.
        record(m_name + QStringLiteral(".transcribe(%1 bytes)").arg(audio.size()));
        co_await answerLater();
        // QCoro moves from a non-const lvalue that is co_returned: hand back a copy.
        co_return std::as_const(transcribeResult);
    }

protected:
    QCoro::Task<> answerLater()
    {
        // The flag is looked at once per call. Clearing it later does not release a transcription
        // already waiting; the test has to open the gate.
        if (holdAnswer)
            answer.closed = true;
        else
            answer.openOnNextTurn();
        co_await answer.pass();
    }
    QString m_name;
};

class FakeParakeetEngine : public FakeLocalBatchEngine<ParakeetEngine>
{
public:
    FakeParakeetEngine()
        : FakeLocalBatchEngine(QStringLiteral("ParakeetEngine"))
    { }
    // The same script as transcribe: it shares the result and the gate and differs in the log
    // entry, which counts samples instead of bytes.
    QCoro::Task<Expected<WhisperTranscriptionResult>> transcribeSamples(QList<float> samples) override
    {
        record(m_name + QStringLiteral(".transcribeSamples(%1 samples)").arg(samples.size()));
        co_await answerLater();
        // QCoro moves from a non-const lvalue that is co_returned: hand back a copy.
        co_return std::as_const(transcribeResult);
    }
};

class FakeSenseVoiceEngine : public FakeLocalBatchEngine<SenseVoiceEngine>
{
public:
    FakeSenseVoiceEngine()
        : FakeLocalBatchEngine(QStringLiteral("SenseVoiceEngine"))
    { }
};

class FakeParaformerEngine : public FakeLocalBatchEngine<ParaformerEngine>
{
public:
    FakeParaformerEngine()
        : FakeLocalBatchEngine(QStringLiteral("ParaformerEngine"))
    { }
};

class FakeGroqTranscriptionService : public GroqTranscriptionService, public CallRecorder
{
public:
    // Starts as a successful, empty transcript, so a test that sets nothing gets no error.
    Expected<QString, GroqError> result = QString();
    // While set, an upload waits until the test opens `answer`.
    bool holdAnswer = false;
    Gate answer;

    QCoro::Task<Expected<QString, GroqError>> transcribe(
        QByteArray audio, std::optional<QString> language, QString apiKey) override
    {
        record(QStringLiteral("Groq.transcribe(%1 bytes, %2, %3)")
                   .arg(audio.size())
                   .arg(language.value_or(QStringLiteral("<none>")), apiKey));
        // Unless held, the coroutine runs through without suspending, so the answer is ready when
        // the call returns; the local engines above answer on a later turn instead.
        if (holdAnswer) {
            answer.closed = true;
            co_await answer.pass();
        }
        // The const view makes co_return copy; a move would empty the field and leave the next
        // upload without its scripted text.
        co_return std::as_const(result);
    }
};

class FakeDeepgramTranscriptionService : public DeepgramTranscriptionService, public CallRecorder
{
public:
    // The transcript of the reply's only alternative, or the failure.
    Expected<QString, DeepgramError> result = QString();

    QCoro::Task<Expected<DeepgramResponse, DeepgramError>> transcribe(QByteArray audio, DeepgramModel model,
        std::optional<QString> language, bool punctuate, bool diarize, QString apiKey) override
    {
        record(QStringLiteral("Deepgram.transcribe(%1 bytes, %2, %3, punctuate %4, diarize %5, %6)")
                   .arg(audio.size())
                   .arg(queryValue(model), language.value_or(QStringLiteral("<none>")), punctuate ? "on" : "off",
                       diarize ? "on" : "off", apiKey));
        // The failure leaves before the result is dereferenced below, which is valid only for a
        // success.
        if (!result)
            co_return unexpected(result.error());
        DeepgramResponse response;
        // Wraps the plain transcript in the nested reply: one channel holding one alternative,
        // whose two other fields stay unset.
        response.results.channels
            = { DeepgramChannel { { DeepgramAlternative { *result, std::nullopt, std::nullopt } } } };
        co_return response;
    }
};
