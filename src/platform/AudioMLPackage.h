#pragma once

#include "core/Expected.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The on-device audio machine-learning package: the Silero voice-activity manager and the Parakeet,
// SenseVoice and Paraformer recognizers. The package downloads, caches and loads its own models.
class AudioMLPackage : public QObject
{
    Q_OBJECT
public:
    enum class ComputeUnits
    {
        cpuOnly,
        all
    };

    struct VoiceActivityOptions
    {
        float threshold = 0.5f;
        bool debugMode = false;
        ComputeUnits computeUnits = ComputeUnits::all;
    };

    // How a list of samples is cut into speech segments.
    struct SegmentationConfig
    {
        double minSpeechDuration = 0.25;
        double minSilenceDuration = 0.1;
        double maxSpeechDuration = 14.0;
        double speechPadding = 0.03;
        float silenceThresholdForSplit = 0.3f;
        // Absent: the package derives it from the threshold and the offset.
        std::optional<float> negativeThreshold;
        float negativeThresholdOffset = 0.15f;
        double minSilenceAtMaxSpeech = 0.098;
        bool useMaxPossibleSilenceAtMaxSpeech = true;

        bool operator==(const SegmentationConfig&) const = default;
    };

    // A stretch of speech, in seconds from the start of the samples.
    struct SpeechSegment
    {
        double startTime = 0.0;
        double endTime = 0.0;
    };

    // A report of the package while it downloads or loads a model.
    struct Progress
    {
        enum class Phase
        {
            downloading,
            compiling,
            listingRepository
        };
        Progress(double fraction = 0.0, Phase reportPhase = Phase::downloading, QString compiledModel = {})
            : fractionCompleted(fraction)
            , phase(reportPhase)
            , modelName(std::move(compiledModel))
        { }
        double fractionCompleted = 0.0;
        Phase phase = Phase::downloading;
        // The model being compiled, in the compiling phase.
        QString modelName;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    class VoiceActivityManager
    {
    public:
        virtual ~VoiceActivityManager() = default;
        virtual bool isModelLoaded() const = 0;
        // Segments 16 kHz mono samples.
        virtual QCoro::Task<Expected<QList<SpeechSegment>>> segmentSpeech(
            QList<float> samples, SegmentationConfig config)
            = 0;
    };

    // The Parakeet model versions the package knows.
    enum class ParakeetVersion
    {
        v2,
        v3,
        tdtCtc110m,
        japanese
    };
    enum class EncoderPrecision
    {
        int8,
        float16
    };

    // Parakeet models loaded from their folder, ready to make a recognizer from.
    class ParakeetModels
    {
    public:
        virtual ~ParakeetModels() = default;
    };
    // The running state of a Parakeet decoder; a fresh one for each transcription.
    class ParakeetDecoderState
    {
    public:
        virtual ~ParakeetDecoderState() = default;
    };
    // Serialises its own work; may be awaited from the main thread.
    class ParakeetRecognizer
    {
    public:
        virtual ~ParakeetRecognizer() = default;
        // The models are usable.
        virtual bool isAvailable() const = 0;
        virtual std::shared_ptr<ParakeetDecoderState> makeDecoderState(int decoderLayers) = 0;
        // Transcribes 16 kHz mono samples; `state` is updated in place.
        virtual QCoro::Task<Expected<QString>> transcribe(
            QList<float> samples, std::shared_ptr<ParakeetDecoderState> state, std::optional<QString> language)
            = 0;
    };

    // A SenseVoice or Paraformer recognizer, which reads and resamples an audio file itself.
    class FileRecognizer
    {
    public:
        virtual ~FileRecognizer() = default;
        virtual QCoro::Task<Expected<QString>> transcribeFile(QString path) = 0;
    };

    static AudioMLPackage& shared();
    // The composition root puts the real package in place; null restores the unavailable one.
    static void setShared(AudioMLPackage* package);
    // Where the package keeps the models it downloads: its own folder beside the app's data folder.
    static QString modelsFolder();

    // The cache folder of a Parakeet version's model repository, inside modelsFolder().
    static QString parakeetRepositoryFolder(ParakeetVersion version);
    // Where the SenseVoice (false) or Paraformer (true) model is kept; nothing is created or tested.
    static QString cachedModelDirectory(bool paraformer);

    // Downloads the Silero model when it is not cached, loads it and gives its manager.
    virtual QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress)
        = 0;

    // Downloads the version's model files into the package's cache when not all are there (never
    // forced) and gives the folder that holds them. Progress reports may come from any thread.
    virtual QCoro::Task<Expected<QString>> downloadParakeetModels(
        ParakeetVersion version, EncoderPrecision precision, ProgressHandler progress)
        = 0;
    virtual QCoro::Task<Expected<std::shared_ptr<ParakeetModels>>> loadParakeetModels(
        QString folder, ParakeetVersion version, ProgressHandler progress)
        = 0;
    // A recognizer with the package's default configuration.
    virtual std::shared_ptr<ParakeetRecognizer> makeParakeetRecognizer(std::shared_ptr<ParakeetModels> models) = 0;
    // Whether every model file of the version is in `folder`. Any thread.
    virtual bool parakeetModelsExist(
        const QString& folder, ParakeetVersion version, EncoderPrecision precision) const = 0;

    // Whether every file the SenseVoice (false) or Paraformer (true) load downloads is in its
    // cachedModelDirectory(). Any thread.
    virtual bool fileModelExists(bool paraformer) const = 0;
    // Why the package cannot run any model on this computer (its library missing or of another
    // version); nothing when it can.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }

    // Download the model into the package's cache when missing, load it and give its recognizer.
    virtual QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadSenseVoice(
        EncoderPrecision precision, ProgressHandler progress)
        = 0;
    virtual QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadParaformer(
        EncoderPrecision precision, ProgressHandler progress)
        = 0;

protected:
    using QObject::QObject;
};

// Where the package's library cannot be used, every request fails with this layer's own error,
// followed by the reason when one is known (the library missing or of another version).
class UnavailableAudioMLPackage final : public AudioMLPackage
{
    Q_OBJECT
public:
    explicit UnavailableAudioMLPackage(QString reason = {}, QObject* parent = nullptr);

    static QString unavailableMessage();
    // What every request of this package fails with.
    QString message() const;
    std::optional<QString> unavailableReason() const override { return message(); }

    QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress) override;
    QCoro::Task<Expected<QString>> downloadParakeetModels(
        ParakeetVersion version, EncoderPrecision precision, ProgressHandler progress) override;
    QCoro::Task<Expected<std::shared_ptr<ParakeetModels>>> loadParakeetModels(
        QString folder, ParakeetVersion version, ProgressHandler progress) override;
    std::shared_ptr<ParakeetRecognizer> makeParakeetRecognizer(std::shared_ptr<ParakeetModels> models) override;
    bool parakeetModelsExist(const QString& folder, ParakeetVersion version, EncoderPrecision precision) const override;
    bool fileModelExists(bool paraformer) const override;
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadSenseVoice(
        EncoderPrecision precision, ProgressHandler progress) override;
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadParaformer(
        EncoderPrecision precision, ProgressHandler progress) override;

private:
    QString m_reason;
};
