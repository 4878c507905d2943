#pragma once

#include "app/dictation/RecognitionRoute.h"
#include "services/recognition/CloudBatchTranscription.h"

#include <memory>

class AppSettings;

class CloudLiveStream;

// A cloud model: the whole recording is uploaded at the stop to Groq, xAI or Deepgram.
class CloudBatchRoute : public RecognitionRoute
{
public:
    // Who transcribes and with which model, as the take's record and the history name them.
    struct Labels
    {
        QString provider;
        QString model;
    };

    // The cloud service a route uploads to.
    struct Provider
    {
        // The service's batch endpoint.
        AIModelBackend service;
        std::function<QString(const AppSettings&)> apiKey;
        // Why a take cannot run without a key.
        QString missingKeyMessage;
        // The labels of an upload with `key`.
        std::function<Labels(const QString& key)> labels;
    };

    // Without a provider, every take fails: its model names a service this build has no route to.
    CloudBatchRoute(
        const SessionDependencies& session, RouteHost& host, TranscriptSink& sink, std::optional<Provider> provider)
        : RecognitionRoute(session, host, sink)
        , m_provider(std::move(provider))
    { }

    RecordingEngineKind engineKind() const override { return RecordingEngineKind::cloud(); }
    AudioManager::AudioEngine captureTarget() const override { return AudioManager::AudioEngine::cloud; }
    void transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration) override;
    void retranscribe(const AIModel& model, const QByteArray& audio, RetranscriptionDone done) override;

protected:
    // The model of a stopped take: the one it started with, else the current one.
    std::optional<AIModel> sessionModel(const DictationTake& take) const;
    // The stopped take's model, once its recording is there to transcribe; otherwise the take has
    // failed and none is given.
    std::optional<AIModel> acceptRecording(DictationTake& take, const std::optional<QByteArray>& bytes);
    CloudBatchTranscription::Services services() const;
    std::optional<QString> language() const;
    QString apiKey() const;
    // Uploads the recording and hands the answer to the host while `take` still waits for it.
    static QCoro::Task<> upload(CloudBatchRoute* route, QPointer<QObject> alive, QPointer<DictationTake> take,
        AIModel model, double duration, QByteArray bytes);
    // Hands a cloud answer to the host while `take` still waits for it.
    void deliver(Expected<QString> result, const AIModel& model, double duration, const QPointer<DictationTake>& take);

    const std::optional<Provider> m_provider;
};

// Deepgram: with live streaming on, the words show while the user speaks and the stream's final
// transcript is the take's text; a lost or empty stream falls back to the upload.
class CloudLiveRoute final : public CloudBatchRoute
{
public:
    CloudLiveRoute(const SessionDependencies& session, RouteHost& host, TranscriptSink& sink, Provider provider)
        : CloudBatchRoute(session, host, sink, std::move(provider))
    { }

    void willStartCapture(DictationTake& take, const AIModel& model) override;
    bool startLive(DictationTake& take, AudioManager& audio) override;
    bool checksSpeech(const DictationTake& take) const override;
    void transcribe(DictationTake& take, std::optional<QByteArray> bytes, double duration) override;
    void cancel(DictationTake& take) override;

    // The final words of the running take's stream so far.
    const QString& committedText() const { return m_committedText; }

private:
    static QCoro::Task<> readPartials(CloudLiveRoute* route, QPointer<QObject> alive,
        std::weak_ptr<CloudLiveStream> stream, QPointer<DictationTake> take);
    void showPartial(const CloudPartial& partial);
    static QCoro::Task<> finishStream(CloudLiveRoute* route, QPointer<QObject> alive, QPointer<DictationTake> take,
        AIModel model, std::shared_ptr<CloudLiveStream> stream, double duration, QByteArray bytes);

    QString m_committedText;
};
