#pragma once

#include "core/Expected.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The on-device audio machine-learning package: for now its Silero voice-activity manager. The
// package downloads, caches and loads its own models.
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
        double fractionCompleted = 0.0;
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

    static AudioMLPackage& shared();
    // Where the package keeps the models it downloads: its own folder beside the app's data folder.
    static QString modelsFolder();

    // Downloads the Silero model when it is not cached, loads it and gives its manager.
    virtual QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress)
        = 0;

protected:
    using QObject::QObject;
};

// Until the package's Linux library is brought in, every request fails with this layer's own error.
class UnavailableAudioMLPackage final : public AudioMLPackage
{
    Q_OBJECT
public:
    using AudioMLPackage::AudioMLPackage;

    static QString unavailableMessage();

    QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress) override;
};
