#pragma once

#include "core/Clock.h"
#include "platform/WhisperPackage.h"
#include "services/audio/FluidVADEngine.h"
#include "services/audio/SpeechSpan.h"
#include "services/recognition/AgreementEngine.h"
#include "services/recognition/WhisperEngine.h"
#include "services/settings/SettingsTypes.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AppSettings;
class ModelManager;
class NotificationCenter;
class PerformanceMonitor;
class UserDefaults;

// A running piece of the engine's asynchronous work (a live tick, the end of a stream) that can be
// asked to stop at its next check and whose end can be awaited.
class WhisperWork : public QObject
{
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    void cancel() { m_cancelled = true; }
    void markFinished();
    QCoro::Task<> waitUntilFinished();

signals:
    void finished();

private:
    bool m_cancelled = false;
    bool m_finished = false;
};

// The on-device Whisper engine over the Whisper package: model loading with progress, transcription
// of a recording cut into speech windows, and live transcription by preview tier with word agreement
// and a settled tail at the end. Bound to the main thread, except appendAudioBuffer.
class PackageWhisperEngine final : public WhisperEngine
{
    Q_OBJECT
public:
    // What one recording or one live stream decodes in: the language the first decode detected, so
    // that overlapping transcriptions never decode in each other's language.
    struct DecodeContext
    {
        std::optional<QString> detectedLanguage;
    };
    using Pipeline = WhisperPackage::Pipeline;
    using SpeechSpanDetector
        = std::function<QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>>(QList<float> samples)>;

    struct Dependencies
    {
        WhisperPackage& package;
        Clock& clock;
        AppSettings& settings;
        NotificationCenter& notifications;
        // Remembers the check of the compiled models shipped with the application.
        UserDefaults& defaults;
        std::function<ModelManager*()> modelManager;
        std::function<PerformanceMonitor*()> performanceMonitor;
        // Voice activity: whether it is switched on, and the speech spans of 16 kHz samples.
        std::function<bool()> voiceActivityEnabled;
        SpeechSpanDetector detectSpeechSpans;
        // The last text step of every decode.
        std::function<QString(const QString&)> spokenSelfCorrections;
        // Where downloaded Whisper models live.
        QString modelsRoot;
        // The application's resources folder with its "CompiledModels"; none when it ships none.
        std::optional<QString> resourceFolder;
    };

    // Live preview: ticks decode only audio no tick has committed yet (classic) or the last few seconds.
    static constexpr double kTrailingWindowSeconds = 5.0;
    // Below this root-mean-square level a tick's audio is silence and is not decoded.
    static constexpr float kSilenceLevel = 0.001f;
    // The whole take is decoded again at the end only up to this length.
    static constexpr double kFullAudioFallbackLimitSeconds = 300.0;
    // A stream that confirmed fewer words than this is decoded whole at the end.
    static constexpr int kMinimumConfirmedWords = 3;
    static constexpr Clock::Milliseconds kLoadTickerInterval = 250;

    explicit PackageWhisperEngine(Dependencies dependencies, QObject* parent = nullptr);
    ~PackageWhisperEngine() override;

    // Published state.
    bool isAvailable() const override { return m_isAvailable; }
    std::optional<QString> loadedModelName() const override { return m_loadedModelName; }
    bool isLoading() const { return m_isLoading; }
    bool isProcessing() const { return m_runningJobs > 0; }
    QString currentText() const { return m_currentText; }
    double loadingProgress() const { return m_loadingProgress; }
    QString loadingStage() const { return m_loadingStage; }
    std::optional<QString> currentModelID() const { return m_currentModelID; }
    bool hasPipeline() const { return m_pipeline != nullptr; }
    bool didLogVADDecodeFailure() const { return m_didLogVADDecodeFailure; }
    bool isLiveTimerRunning() const { return m_liveTimer.isActive(); }

    void loadModel(const AIModel& model, LoadCompletion completion) override;
    void transcribe(const QByteArray& audio, ResultCompletion completion) override;
    // Loads `model` as loadModel does, then transcribes; a failed load is the answer unchanged.
    void loadModelAndTranscribe(const AIModel& model, const QByteArray& audio, ResultCompletion completion);

    void startStreamingTranscription(ResultCompletion completion) override;
    void appendAudioBuffer(const AudioBuffer& buffer) override;
    void endStreamingTranscription(ResultCompletion completion) override;
    void resetStreamingSession() override;

    // Makes sure the models root exists, links the shipped compiled models the folder lacks, and says
    // whether the folder existed before.
    bool prepareModelFolder(const AIModel& model, const QString& folder);

    // The speech of 16 kHz samples, one window per detected span (padded); absent when there is none.
    QCoro::Task<std::optional<QList<QList<float>>>> speechWindows(QList<float> samples, QString context);
    QCoro::Task<std::optional<QList<float>>> joinedSpeechSamples(QList<float> samples, QString context);

    // One decode of 16 kHz samples; an absent detect choice leaves it to the settings. Final decodes
    // may fall back to higher temperatures; live ones ask for word timings instead.
    QCoro::Task<Expected<WhisperTranscriptionResult>> decodeWindow(QList<float> samples,
        std::shared_ptr<Pipeline> pipeline, std::optional<bool> detectLanguage, bool isFinal,
        std::shared_ptr<DecodeContext> context);

    // The options of each pass, as handed to the package.
    WhisperPackage::DecodingOptions transcriptionOptions(
        const std::optional<QString>& language, bool detectLanguage, bool isFinal) const;
    WhisperPackage::DecodingOptions translationOptions() const;
    QString preferredLanguageCode() const;

signals:
    void isLoadingChanged();
    void isProcessingChanged();
    void currentTextChanged();
    void loadingProgressChanged();
    void loadingStageChanged();

private:
    // Loading.
    QCoro::Task<> runLoad(AIModel model, QString folder, LoadCompletion completion);
    QCoro::Task<Expected<AIModel>> downloadModel(AIModel model);
    void updateDownloadProgress(double fraction);
    void advanceLoadProgress(double elapsed);
    void handleLoadSuccess(const AIModel& model, std::shared_ptr<Pipeline> pipeline, const LoadCompletion& completion);
    void handleLoadFailure(const AIModel& model, const Error& error, const LoadCompletion& completion);
    WhisperPackage::PipelineOptions pipelineOptions(const QString& modelId, const QString& folder) const;

    // Transcription of a recording.
    QCoro::Task<> runTranscription(QByteArray audio, std::shared_ptr<Pipeline> pipeline,
        std::shared_ptr<DecodeContext> context, ResultCompletion completion);
    Expected<AudioBuffer, WhisperError> makeAudioBuffer(const QByteArray& audio) const;

    // Live ticks.
    void startLiveTimer();
    void stopLiveTimer();
    void scheduleLiveTick();
    QCoro::Task<> runLiveTick(QUuid session, int count, std::shared_ptr<Pipeline> pipeline, PreviewTier tier,
        QList<AudioBuffer> buffers, std::shared_ptr<DecodeContext> context, std::shared_ptr<WhisperWork> work);
    void markTickSilent(const QUuid& session, int count);
    void handleLiveTickFailure(const QUuid& session, const QString& reason);
    void applyLiveTickResult(const QUuid& session, const QString& text, PreviewTier tier,
        const std::optional<QList<AgreementWord>>& words, int count);

    // End of a stream.
    QCoro::Task<> finishStreaming(QUuid session, std::shared_ptr<Pipeline> pipeline,
        std::shared_ptr<WhisperWork> previousTick, std::shared_ptr<WhisperWork> work, ResultCompletion completion);
    QCoro::Task<> decodeStreamTail(QUuid session, std::shared_ptr<Pipeline> pipeline, std::shared_ptr<WhisperWork> work,
        ResultCompletion completion);
    QCoro::Task<Expected<QString>> runAgreementBatchFallback(QList<AudioBuffer> buffers,
        std::shared_ptr<Pipeline> pipeline, QUuid session, std::shared_ptr<WhisperWork> work);
    // Absent when the end was abandoned; an error only when every pass failed.
    QCoro::Task<std::optional<Expected<WhisperTranscriptionResult>>> settleTail(
        QList<float> speech, std::shared_ptr<Pipeline> pipeline, QUuid session, std::shared_ptr<WhisperWork> work);
    void finishStreamingResult(
        QUuid session, const QStringList& segments, const std::optional<QString>& tail, ResultCompletion completion);
    // The tail could not be decoded: what the ticks committed is the result; with nothing committed
    // the end fails.
    void deliverAfterTailFailure(
        const QUuid& session, const QStringList& segments, const Error& error, ResultCompletion completion);
    bool isStale(const QUuid& session, const std::shared_ptr<WhisperWork>& work) const;

    // Running work behind isProcessing: each transcription, and the current stream until its end.
    void beginJob();
    void endJob();
    void holdStreamJob(const QUuid& session);
    void releaseStreamJob(const QUuid& session);

    void setAvailable(bool available);
    void setLoading(bool loading);
    void setLoadingProgress(double progress);
    void setLoadingStage(const QString& stage);
    void setLoadedModelName(const std::optional<QString>& name);
    void setCurrentText(const QString& text);
    QString corrected(const QString& text) const;
    QString modelNameForRecords() const;
    PerformanceMonitor* performanceMonitor() const;
    static QString tierName(PreviewTier tier);

    Dependencies m_deps;

    std::shared_ptr<Pipeline> m_pipeline;
    bool m_isAvailable = false;
    bool m_isLoading = false;
    int m_runningJobs = 0;
    QString m_currentText;
    std::optional<QString> m_loadedModelName;
    double m_loadingProgress = 0.0;
    QString m_loadingStage;
    std::optional<QString> m_currentModelID;
    QMap<QString, QList<LoadCompletion>> m_pendingLoadCompletions;
    QStringList m_pendingLoadOrder;
    TimerHandle m_loadTicker;
    double m_loadElapsed = 0.0;

    // Captured audio of the live stream; appended from any thread.
    mutable QMutex m_bufferMutex;
    QList<AudioBuffer> m_audioBuffers;

    std::shared_ptr<WhisperWork> m_currentTick;
    std::shared_ptr<WhisperWork> m_streamingTask;
    QUuid m_streamingSessionID = QUuid::createUuid();
    std::optional<QUuid> m_streamJobSession;
    std::optional<QDateTime> m_streamingSessionStartedAt;
    std::shared_ptr<DecodeContext> m_streamContext = std::make_shared<DecodeContext>();
    TimerHandle m_liveTimer;
    QString m_liveTranscriptAccumulated;
    int m_lastLiveTranscribedBufferCount = 0;
    bool m_isLiveTranscribing = false;
    QStringList m_liveSegmentTranscripts;
    QList<AgreementWord> m_liveAgreementWords;
    QString m_liveWindowTranscript;
    QList<AgreementWord> m_liveWindowAgreementWords;
    AgreementEngine m_agreementEngine;
    bool m_didLogVADDecodeFailure = false;
};
