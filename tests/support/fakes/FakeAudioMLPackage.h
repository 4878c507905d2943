#pragma once

#include "platform/AudioMLPackage.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

#include <memory>
#include <optional>

// The audio package as a test scripts it: what creating the voice-activity manager gives (after the
// progress reports it makes, and once `creationGate` lets it through) and what segmentation answers.
// Every request is recorded with what it was given.
class FakeAudioMLPackage final : public AudioMLPackage, public CallRecorder
{
public:
    // Creation.
    std::optional<Error> creationFailure;
    bool modelLoaded = true;
    QList<double> progressReports;
    Gate creationGate;
    QList<VoiceActivityOptions> creationOptions;

    // Segmentation.
    QList<SpeechSegment> segments;
    std::optional<Error> segmentationFailure;
    QList<SegmentationConfig> segmentationConfigs;

    class Manager final : public VoiceActivityManager
    {
    public:
        Manager(FakeAudioMLPackage& package, bool loaded)
            : m_package(package)
            , m_loaded(loaded)
        { }
        bool isModelLoaded() const override { return m_loaded; }
        QCoro::Task<Expected<QList<SpeechSegment>>> segmentSpeech(
            QList<float> samples, SegmentationConfig config) override
        {
            m_package.record(QStringLiteral("segmentSpeech(%1)").arg(samples.size()));
            m_package.segmentationConfigs << config;
            if (m_package.segmentationFailure)
                co_return unexpected(*m_package.segmentationFailure);
            co_return decltype(m_package.segments)(m_package.segments); // a copy: QCoro moves lvalues
        }

    private:
        FakeAudioMLPackage& m_package;
        bool m_loaded;
    };

    QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress) override
    {
        record(QStringLiteral("makeVoiceActivityManager(progress %1)").arg(progress ? "given" : "none"));
        creationOptions << options;
        co_await creationGate.pass();
        if (progress) {
            for (double fraction : std::as_const(progressReports))
                progress(Progress { fraction });
        }
        if (creationFailure)
            co_return unexpected(*creationFailure);
        co_return std::shared_ptr<VoiceActivityManager>(std::make_shared<Manager>(*this, modelLoaded));
    }
};
