#pragma once

#include "core/Expected.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The on-device Whisper package: builds a pipeline from a model folder (which holds one ggml model
// file) and decodes 16 kHz mono samples with a full set of decoding options per pass.
class WhisperPackage : public QObject
{
    Q_OBJECT
public:
    // Where a model component runs.
    enum class ComputeUnits
    {
        cpuOnly,
        cpuAndGPU,
        all
    };

    struct PipelineOptions
    {
        // The catalog id of the model.
        QString modelName;
        // Where the package would keep models it downloads itself (it never does here).
        QString downloadBase;
        QString modelFolder;
        ComputeUnits melCompute = ComputeUnits::cpuAndGPU;
        ComputeUnits audioEncoderCompute = ComputeUnits::cpuAndGPU;
        ComputeUnits textDecoderCompute = ComputeUnits::cpuAndGPU;
        ComputeUnits prefillCompute = ComputeUnits::cpuAndGPU;
        bool verbose = true;
        int logLevel = 1;
        bool prewarm = false;
        bool load = true;
        bool download = false;
        bool useBackgroundDownloadSession = false;

        bool operator==(const PipelineOptions&) const = default;
    };

    enum class DecodingTask
    {
        transcribe,
        translate
    };

    struct DecodingOptions
    {
        DecodingTask task = DecodingTask::transcribe;
        std::optional<QString> language;
        bool detectLanguage = false;
        float temperature = 0.0f;
        float temperatureIncrementOnFallback = 0.2f;
        int temperatureFallbackCount = 5;
        int sampleLength = 224;
        int topK = 5;
        bool usePrefillPrompt = true;
        bool usePrefillCache = true;
        bool skipSpecialTokens = false;
        bool withoutTimestamps = false;
        bool wordTimestamps = false;
        std::optional<float> maxInitialTimestamp;
        std::optional<float> maxWindowSeek;
        QList<float> clipTimestamps;
        float windowClipTime = 1.0f;
        std::optional<QList<int>> promptTokens;
        std::optional<QList<int>> prefixTokens;
        bool suppressBlank = false;
        QList<int> suppressTokens;
        std::optional<float> compressionRatioThreshold = 2.4f;
        std::optional<float> logProbThreshold = -1.0f;
        std::optional<float> firstTokenLogProbThreshold = -1.5f;
        std::optional<float> noSpeechThreshold = 0.6f;
        // Absent: the package's default.
        std::optional<int> concurrentWorkerCount;
        // Speech windows are cut before decoding, so the package never chunks on its own.
        bool chunkByVoiceActivity = false;
        bool verbose = false;

        bool operator==(const DecodingOptions&) const = default;
    };

    struct WordTiming
    {
        QString word;
        float probability = 0.0f;
        double start = 0.0;
        double end = 0.0;
    };
    struct Segment
    {
        QString text;
        // Present only when word timestamps were asked for.
        std::optional<QList<WordTiming>> words;
    };
    struct Result
    {
        QString text;
        // The language code the package decoded in or detected, e.g. "en".
        QString language;
        QList<Segment> segments;
    };

    // A loaded model. Decodes run off the main thread and the awaiting coroutine resumes on it.
    class Pipeline
    {
    public:
        virtual ~Pipeline() = default;
        virtual QCoro::Task<Expected<QList<Result>>> transcribe(QList<float> samples, DecodingOptions options) = 0;
    };

    // The package registered by the composition root, else one that is unavailable.
    static WhisperPackage& shared();
    static void setShared(WhisperPackage* package);

    // Builds the pipeline and loads the model from the folder; the error is the package's own.
    virtual QCoro::Task<Expected<std::shared_ptr<Pipeline>>> loadPipeline(PipelineOptions options) = 0;

protected:
    using QObject::QObject;
};

// Without a usable Whisper library every load fails with this layer's own error and the reason.
class UnavailableWhisperPackage final : public WhisperPackage
{
    Q_OBJECT
public:
    explicit UnavailableWhisperPackage(QString reason = {}, QObject* parent = nullptr);

    static QString unavailableMessage();
    // What every load fails with.
    QString message() const;

    QCoro::Task<Expected<std::shared_ptr<Pipeline>>> loadPipeline(PipelineOptions options) override;

private:
    QString m_reason;
};
