#pragma once

#include "core/AIModel.h"
#include "services/recognition/CloudBatchTranscription.h"
#include "services/recognition/TranscriptionEngine.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AppSettings;
class DeepgramTranscriptionService;
class GroqTranscriptionService;
class ModelManager;
class ParakeetEngine;
class WhisperEngine;

// Sends a finished recording to the engine of the model chosen in the settings; the System Speech
// recognizer's file recognition takes the models that have no engine of their own.
class TranscriptionRouter : public QObject
{
    Q_OBJECT
public:
    using TextCompletion = TranscriptionEngine::TextCompletion;
    template <typename T> using ServiceProvider = std::function<T*()>;

    struct Dependencies
    {
        std::function<AppSettings&()> settings;
        ServiceProvider<ModelManager> modelManager;
        ServiceProvider<WhisperEngine> whisperEngine;
        ServiceProvider<ParakeetEngine> parakeetEngine;
        ServiceProvider<GroqTranscriptionService> groqService;
        ServiceProvider<DeepgramTranscriptionService> deepgramService;
        // Applied to every finished text; none leaves texts as they are.
        std::function<QString(const QString&)> spokenSelfCorrections;
        // The System Speech recognizer's file recognition.
        std::function<void(const QByteArray&, TextCompletion)> systemSpeech;
    };

    explicit TranscriptionRouter(Dependencies dependencies, QObject* parent = nullptr);

    void transcribe(const QByteArray& audio, TextCompletion completion);
    void transcribeWithWhisper(const QByteArray& audio, const QString& modelId, TextCompletion completion);
    void transcribeWithParakeet(const QByteArray& audio, const QString& modelId, TextCompletion completion);
    void transcribeWithGroq(const QByteArray& audio, TextCompletion completion);
    void transcribeWithDeepgram(const QByteArray& audio, TextCompletion completion);

private:
    QString corrected(const QString& text) const;
    std::optional<AIModel> catalogModel(const QString& id) const;
    QCoro::Task<> runParakeet(QByteArray audio, AIModel model, TextCompletion completion);
    void parakeetFallback(const QByteArray& audio, const Error& error, TextCompletion completion);
    // The Groq and Deepgram routes: one upload with the backend's key.
    void transcribeInCloud(
        AIModelBackend backend, const QString& key, const QByteArray& audio, TextCompletion completion);
    QCoro::Task<> runCloud(CloudBatchTranscription::Services services, AIModelBackend backend, QByteArray audio,
        QString key, TextCompletion completion);

    Dependencies m_deps;
};
