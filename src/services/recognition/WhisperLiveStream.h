#pragma once

#include "core/Clock.h"
#include "services/recognition/AgreementEngine.h"
#include "services/recognition/WhisperDecoder.h"
#include "services/recognition/WhisperEngine.h"
#include "services/settings/SettingsTypes.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class NotificationCenter;
class PerformanceMonitor;
class WhisperModelLoader;
class WhisperWork;

// The live transcription of the Whisper engine: ticks that decode the audio captured so far by
// preview tier and post what the words' agreement confirmed, and at the end of the stream the tail no
// tick committed, settled over three decodes (or the whole take decoded again when the ticks confirmed
// too little). Bound to the main thread, except append.
class WhisperLiveStream : public QObject
{
    Q_OBJECT
public:
    using Pipeline = WhisperPackage::Pipeline;
    using DecodeContext = WhisperDecoder::DecodeContext;
    using ResultCompletion = WhisperEngine::ResultCompletion;

    struct Dependencies
    {
        WhisperModelLoader& loader;
        WhisperDecoder& decoder;
        Clock& clock;
        AppSettings& settings;
        NotificationCenter& notifications;
        std::function<PerformanceMonitor*()> performanceMonitor;
    };

    // Ticks decode only audio no tick has committed yet (classic) or the last few seconds.
    static constexpr double kTrailingWindowSeconds = 5.0;
    // Below this root-mean-square level a tick's audio is silence and is not decoded.
    static constexpr float kSilenceLevel = 0.001f;
    // The whole take is decoded again at the end only up to this length.
    static constexpr double kFullAudioFallbackLimitSeconds = 300.0;
    // A stream that confirmed fewer words than this is decoded whole at the end.
    static constexpr int kMinimumConfirmedWords = 3;

    explicit WhisperLiveStream(Dependencies dependencies, QObject* parent = nullptr);
    ~WhisperLiveStream() override;

    void start(ResultCompletion completion);
    // Any thread.
    void append(const AudioBuffer& buffer);
    void end(ResultCompletion completion);
    void reset();

    bool isTimerRunning() const { return m_liveTimer.isActive(); }
    // When the last transcription of a recording began: the live updates log their time since then.
    void setSessionStartedAt(const QDateTime& at) { m_streamingSessionStartedAt = at; }

signals:
    // The stream holds the engine busy from its start until its result is delivered or it is reset.
    void jobStarted();
    void jobEnded();
    // The text the engine publishes: cleared at the start, the final result at the end.
    void textChanged(const QString& text);

private:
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

    void holdStreamJob(const QUuid& session);
    void releaseStreamJob(const QUuid& session);
    QString modelNameForRecords() const;
    PerformanceMonitor* performanceMonitor() const;
    static QString tierName(PreviewTier tier);

    Dependencies m_deps;

    // Captured audio of the stream; appended from any thread.
    mutable QMutex m_bufferMutex;
    QList<AudioBuffer> m_audioBuffers;

    std::shared_ptr<WhisperWork> m_currentTick;
    std::shared_ptr<WhisperWork> m_streamingTask;
    QUuid m_streamingSessionID = QUuid::createUuid();
    std::optional<QUuid> m_streamJobSession;
    std::optional<QDateTime> m_streamingSessionStartedAt;
    std::shared_ptr<DecodeContext> m_streamContext = std::make_shared<DecodeContext>();
    TimerHandle m_liveTimer;
    int m_lastLiveTranscribedBufferCount = 0;
    bool m_isLiveTranscribing = false;
    QStringList m_liveSegmentTranscripts;
    QList<AgreementWord> m_liveAgreementWords;
    QString m_liveWindowTranscript;
    QList<AgreementWord> m_liveWindowAgreementWords;
    AgreementEngine m_agreementEngine;
};
