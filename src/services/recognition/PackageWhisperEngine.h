#pragma once

#include "core/Clock.h"
#include "platform/WhisperPackage.h"
#include "services/recognition/WhisperDecoder.h"
#include "services/recognition/WhisperEngine.h"
#include "services/recognition/WhisperLiveStream.h"
#include "services/recognition/WhisperModelLoader.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppSettings;
class ModelManager;
class NotificationCenter;
class PerformanceMonitor;
class UserDefaults;

// The on-device Whisper engine over the Whisper package: model loading with progress
// (WhisperModelLoader), transcription of a recording cut into speech windows (WhisperDecoder), and
// live transcription by preview tier with word agreement and a settled tail at the end
// (WhisperLiveStream). Bound to the main thread, except appendAudioBuffer.
class PackageWhisperEngine final : public WhisperEngine
{
    Q_OBJECT
public:
    using DecodeContext = WhisperDecoder::DecodeContext;
    using Pipeline = WhisperPackage::Pipeline;
    using SpeechSpanDetector = WhisperDecoder::SpeechSpanDetector;

    struct Dependencies
    {
        WhisperPackage& package;
        Clock& clock;
        AppSettings& settings;
        NotificationCenter& notifications;
        std::function<ModelManager*()> modelManager;
        std::function<PerformanceMonitor*()> performanceMonitor;
        // Voice activity: whether it is switched on, and the speech spans of 16 kHz samples.
        std::function<bool()> voiceActivityEnabled;
        SpeechSpanDetector detectSpeechSpans;
        // The last text step of every decode.
        std::function<QString(const QString&)> spokenSelfCorrections;
        // Where downloaded Whisper models live.
        QString modelsRoot;
    };

    explicit PackageWhisperEngine(Dependencies dependencies, QObject* parent = nullptr);
    ~PackageWhisperEngine() override;

    // Published state.
    bool isAvailable() const override { return m_loader.isAvailable(); }
    std::optional<QString> loadedModelName() const override { return m_loader.loadedModelName(); }
    bool isLoading() const override { return m_loader.isLoading(); }
    bool isProcessing() const { return m_runningJobs > 0; }
    QString currentText() const { return m_currentText; }
    double loadingProgress() const override { return m_loader.loadingProgress(); }
    QString loadingStage() const override { return m_loader.loadingStage(); }
    std::optional<QString> currentModelID() const { return m_loader.currentModelID(); }
    bool hasPipeline() const { return m_loader.pipeline() != nullptr; }
    bool didLogVADDecodeFailure() const { return m_decoder.didLogVADDecodeFailure(); }
    bool isLiveTimerRunning() const { return m_stream.isTimerRunning(); }

    void loadModel(const AIModel& model, LoadCompletion completion) override;
    void transcribe(const QByteArray& audio, ResultCompletion completion) override;
    // Loads `model` as loadModel does, then transcribes; a failed load is the answer unchanged.
    void loadModelAndTranscribe(const AIModel& model, const QByteArray& audio, ResultCompletion completion);

    void startStreamingTranscription(ResultCompletion completion) override;
    void appendAudioBuffer(const AudioBuffer& buffer) override;
    void endStreamingTranscription(ResultCompletion completion) override;
    void resetStreamingSession() override;

    // The speech of 16 kHz samples, one window per detected span (padded); absent when there is none.
    QCoro::Task<std::optional<QList<QList<float>>>> speechWindows(QList<float> samples, QString context)
    {
        return m_decoder.speechWindows(std::move(samples), std::move(context));
    }
    QCoro::Task<std::optional<QList<float>>> joinedSpeechSamples(QList<float> samples, QString context)
    {
        return m_decoder.joinedSpeechSamples(std::move(samples), std::move(context));
    }

signals:
    void isProcessingChanged();
    void currentTextChanged();

private:
    QCoro::Task<> runTranscription(QByteArray audio, std::shared_ptr<Pipeline> pipeline,
        std::shared_ptr<DecodeContext> context, ResultCompletion completion);
    Expected<AudioBuffer, WhisperError> makeAudioBuffer(const QByteArray& audio) const;

    // Running work behind isProcessing: each transcription, and the current stream until its end.
    void beginJob();
    void endJob();

    void setCurrentText(const QString& text);
    QString modelNameForRecords() const;
    PerformanceMonitor* performanceMonitor() const;

    Dependencies m_deps;
    WhisperModelLoader m_loader;
    WhisperDecoder m_decoder;
    // Uses the loader and the decoder, so it is destroyed before them.
    WhisperLiveStream m_stream;
    int m_runningJobs = 0;
    QString m_currentText;
};
