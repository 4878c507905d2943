#pragma once

#include "app/dictation/RecognitionRoute.h"

#include <QDateTime>

class LocalBatchEngine;

// Whisper on this computer, with the live preview while the user speaks.
class WhisperRoute final : public RecognitionRoute
{
public:
    using RecognitionRoute::RecognitionRoute;

    RecordingEngineKind engineKind() const override { return RecordingEngineKind::whisper(); }
    void prepareAndBegin(const AIModel& model, TakeStart& start) override;
    void preload(const AIModel& model) override;
    bool startLive(DictationTake& take, AudioManager& audio) override;
    void transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration) override;
    void cancel(DictationTake& take) override;
    void retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done) override;

private:
    void handleModelLoaded(Expected<void, WhisperEngine::WhisperError> outcome, const QDateTime& loadStartedAt,
        const AIModel& model, TakeStart& start);
};

// System Speech (PocketSphinx), live while the user speaks.
class SystemSpeechRoute final : public RecognitionRoute
{
public:
    using RecognitionRoute::RecognitionRoute;

    RecordingEngineKind engineKind() const override { return RecordingEngineKind::appleSpeech(); }
    void prepareAndBegin(const AIModel& model, TakeStart& start) override;
    AudioManager::AudioEngine captureTarget() const override { return AudioManager::AudioEngine::appleSpeech; }
    bool startLive(DictationTake& take, AudioManager& audio) override;
    void transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration) override;
    void cancel(DictationTake& take) override;
    void retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done) override;

private:
    // Shows what the recognizer hears while the take records.
    void followLiveText();
    void stopFollowingLiveText();

    QMetaObject::Connection m_liveText;
};

// An on-device batch model (Parakeet, SenseVoice, Paraformer): the whole take is transcribed at the
// stop; when the engine fails, the first usable installed Whisper model transcribes it instead.
class OnDeviceBatchRoute final : public RecognitionRoute
{
public:
    struct Engine
    {
        // The name the take's session records.
        QString backend;
        // Who transcribes, for the take's record.
        QString provider;
        // Absent from a build without the engine.
        LocalBatchEngine* engine = nullptr;
        // Parakeet also takes the capture's 16 kHz samples, and transcribes stored recordings itself.
        ParakeetEngine* parakeet = nullptr;
        bool transcribesStoredRecordings = false;
    };

    OnDeviceBatchRoute(const SessionDependencies& session, RouteHost& host, TranscriptSink& sink, Engine engine,
        RecognitionRoute& systemSpeech)
        : RecognitionRoute(session, host, sink)
        , m_engine(std::move(engine))
        , m_systemSpeech(systemSpeech)
    { }

    RecordingEngineKind engineKind() const override { return RecordingEngineKind::fluidBatch(m_engine.backend); }
    void prepareAndBegin(const AIModel& model, TakeStart& start) override;
    void preload(const AIModel& model) override;
    // A first download may take minutes, and the user waits for it.
    bool beginsAfterAnyPreparation() const override { return true; }
    bool accumulatesSamples() const override { return true; }
    void transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration) override;
    void retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done) override;

private:
    void handleModelPrepared(Expected<void> outcome, const AIModel& model, TakeStart& start);
    static QCoro::Task<> run(
        OnDeviceBatchRoute* route, QByteArray audio, QList<float> samples, QPointer<DictationTake> take);
    void transcribeWithWhisperInstead(const QByteArray& audio, const Error& failure, DictationTake& take);
    static void handleFallbackResult(
        Expected<QString, TranscriptionEngine::TranscriptionError> outcome, TranscriptSink& sink, DictationTake* take);

    Engine m_engine;
    RecognitionRoute& m_systemSpeech;
};
