#include "platform/sherpa/SherpaVoiceActivity.h"

#include "platform/OnDemandLibrary.h"
#include "platform/SerialQueue.h"
#include "platform/sherpa/SherpaFailures.h"
#include "platform/sherpa/SherpaOnnxLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace SherpaVoiceActivity {

namespace {

using sherpa::kSampleRate;
using SherpaFailures::exceptionText;
using SherpaFailures::failure;

// The Silero model's frame at 16 kHz.
constexpr int kVadWindow = 512;
// The detector is handed one frame at a time: given several, it places the segments it finds in
// them late. Its finished segments are taken out after each frame.
constexpr qsizetype kVadChunk = kVadWindow;

// The detector lives on the package's worker thread; this state is only touched there.
class VadState
{
public:
    VadState(std::shared_ptr<const SherpaOnnxLibrary> library, QByteArray model, float threshold)
        : m_library(std::move(library))
        , m_model(std::move(model))
        , m_threshold(threshold)
    { }
    ~VadState() { destroyDetector(); }

    // A detector with the settings of `config`; the library takes its segmentation rules at creation.
    Expected<void> prepare(const AudioMLPackage::SegmentationConfig& config)
    {
        if (m_detector && m_detectorConfig == config)
            return {};
        destroyDetector();
        sherpa::VadModelConfig settings {};
        settings.sileroVad.model = m_model.constData();
        settings.sileroVad.threshold = m_threshold;
        settings.sileroVad.minSilenceDuration = float(config.minSilenceDuration);
        settings.sileroVad.minSpeechDuration = float(config.minSpeechDuration);
        settings.sileroVad.windowSize = kVadWindow;
        settings.sileroVad.maxSpeechDuration = float(config.maxSpeechDuration);
        settings.sampleRate = kSampleRate;
        settings.numThreads = 1;
        settings.provider = "cpu";
        settings.debug = 0;
        try {
            const float bufferSeconds = float(std::max(30.0, config.maxSpeechDuration * 2.0));
            m_detector = m_library->api().CreateVoiceActivityDetector(&settings, bufferSeconds);
        } catch (...) {
            return failure(QStringLiteral("The Silero voice-activity model could not be loaded: %1")
                               .arg(exceptionText(std::current_exception())));
        }
        if (!m_detector)
            return failure(QStringLiteral("The Silero voice-activity model could not be loaded."));
        m_detectorConfig = config;
        return {};
    }

    Expected<QList<AudioMLPackage::SpeechSegment>> segment(
        const QList<float>& samples, const AudioMLPackage::SegmentationConfig& config)
    {
        if (const Expected<void> ready = prepare(config); !ready)
            return unexpected(ready.error());
        const sherpa::Api& api = m_library->api();
        // Stretches of speech as the library decides them, in samples from the start of `samples`.
        std::vector<std::pair<qint64, qint64>> decided;
        const auto takeFinished = [&] {
            while (!api.VoiceActivityDetectorEmpty(m_detector)) {
                const sherpa::SpeechSegment* segment = api.VoiceActivityDetectorFront(m_detector);
                if (segment) {
                    decided.emplace_back(segment->start, qint64(segment->start) + segment->n);
                    api.DestroySpeechSegment(segment);
                }
                api.VoiceActivityDetectorPop(m_detector);
            }
        };
        try {
            api.VoiceActivityDetectorReset(m_detector);
            for (qsizetype offset = 0; offset < samples.size(); offset += kVadChunk) {
                const qsizetype count = std::min(kVadChunk, samples.size() - offset);
                api.VoiceActivityDetectorAcceptWaveform(m_detector, samples.constData() + offset, int32_t(count));
                takeFinished();
            }
            api.VoiceActivityDetectorFlush(m_detector);
            takeFinished();
            api.VoiceActivityDetectorReset(m_detector);
        } catch (...) {
            // A detector that failed halfway is not trusted again.
            destroyDetector();
            return failure(QStringLiteral("The Silero voice-activity model failed: %1")
                               .arg(exceptionText(std::current_exception())));
        }
        return spans(decided, samples.size(), config.speechPadding);
    }

private:
    // The library decides speech per frame and gives whole segments, no probabilities. Each is widened
    // by the padding on both sides and kept inside the samples, and segments the padding makes overlap
    // are joined, so no speech is ever cut off at a segment's edge.
    static QList<AudioMLPackage::SpeechSegment> spans(
        const std::vector<std::pair<qint64, qint64>>& decided, qsizetype count, double padding)
    {
        const double total = double(count) / kSampleRate;
        QList<AudioMLPackage::SpeechSegment> result;
        for (const auto& [start, end] : decided) {
            const double from = std::clamp(double(start) / kSampleRate - padding, 0.0, total);
            const double to = std::clamp(double(end) / kSampleRate + padding, 0.0, total);
            if (to <= from)
                continue;
            if (!result.isEmpty() && from <= result.last().endTime)
                result.last().endTime = std::max(result.last().endTime, to);
            else
                result.append({ from, to });
        }
        return result;
    }

    void destroyDetector()
    {
        if (m_detector)
            m_library->api().DestroyVoiceActivityDetector(m_detector);
        m_detector = nullptr;
        m_detectorConfig.reset();
    }

    std::shared_ptr<const SherpaOnnxLibrary> m_library;
    const QByteArray m_model;
    const float m_threshold;
    const sherpa::VoiceActivityDetector* m_detector = nullptr;
    std::optional<AudioMLPackage::SegmentationConfig> m_detectorConfig;
};

class SherpaVoiceActivityManager final : public AudioMLPackage::VoiceActivityManager
{
public:
    SherpaVoiceActivityManager(std::shared_ptr<VadState> state, std::shared_ptr<SerialQueue> queue)
        : m_state(std::move(state))
        , m_queue(std::move(queue))
    { }
    ~SherpaVoiceActivityManager() override
    {
        // The detector is released on the thread that uses it, after any segmentation still queued.
        m_queue->dispatch([state = std::move(m_state)]() mutable { state.reset(); });
    }

    bool isModelLoaded() const override { return true; }

    QCoro::Task<Expected<QList<AudioMLPackage::SpeechSegment>>> segmentSpeech(
        QList<float> samples, AudioMLPackage::SegmentationConfig config) override
    {
        if (samples.isEmpty())
            co_return QList<AudioMLPackage::SpeechSegment>();
        std::shared_ptr<SerialQueue> queue = m_queue;
        co_return co_await queue->run(
            [state = m_state, samples = std::move(samples), config] { return state->segment(samples, config); });
    }

private:
    std::shared_ptr<VadState> m_state;
    std::shared_ptr<SerialQueue> m_queue;
};

} // namespace

QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>>> load(
    std::shared_ptr<OnDemandLibrary<SherpaOnnxLibrary>> library, QString model, float threshold,
    std::shared_ptr<SerialQueue> queue)
{
    // Opened and loaded on the voice-activity worker, where the detector lives and, on a failure, ends.
    Expected<std::shared_ptr<VadState>> loaded
        = co_await queue->run([library, model, threshold]() -> Expected<std::shared_ptr<VadState>> {
              const Expected<std::shared_ptr<const SherpaOnnxLibrary>> opened = library->get();
              if (!opened)
                  return failure(SherpaFailures::unavailableMessage(opened.error()));
              // The model ships with the program: nothing to download, and loading it is quick.
              if (!QFileInfo(model).isFile()) {
                  return failure(
                      QStringLiteral("The Silero voice-activity model is not installed (looked for %1).").arg(model));
              }
              auto state = std::make_shared<VadState>(*opened, QFile::encodeName(model), threshold);
              if (const Expected<void> prepared = state->prepare(AudioMLPackage::SegmentationConfig()); !prepared)
                  return unexpected(prepared.error());
              return state;
          });
    if (!loaded)
        co_return unexpected(loaded.error());
    co_return std::shared_ptr<AudioMLPackage::VoiceActivityManager>(
        std::make_shared<SherpaVoiceActivityManager>(std::move(*loaded), queue));
}

} // namespace SherpaVoiceActivity
