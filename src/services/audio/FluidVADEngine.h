#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "platform/AudioMLPackage.h"
#include "services/audio/SpeechSpan.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>

// The failures of the Silero engine; the package's own failures are carried unchanged.
class FluidVADError
{
public:
    enum class Case
    {
        modelUnavailable,
        preparationInProgress,
        package
    };
    FluidVADError() = default;
    static FluidVADError modelUnavailable() { return FluidVADError(Case::modelUnavailable); }
    static FluidVADError preparationInProgress() { return FluidVADError(Case::preparationInProgress); }
    static FluidVADError package(Error error) { return FluidVADError(Case::package, std::move(error)); }

    Case kind() const { return m_case; }
    // The package's failure of `package`.
    const Error& packageError() const { return m_packageError; }
    QString description() const;

    bool operator==(const FluidVADError&) const = default;

private:
    explicit FluidVADError(Case c, Error packageError = {})
        : m_case(c)
        , m_packageError(std::move(packageError))
    { }
    Case m_case = Case::modelUnavailable;
    Error m_packageError;
};

// The Silero voice-activity model of the audio package: prepared once, then asked for the speech
// spans of 16 kHz windows. Lives on the main thread; isReady() may be read from any thread.
class FluidVADEngine : public QObject, public SharedInstance<FluidVADEngine>
{
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
public:
    static constexpr double kSampleRate = 16000.0;
    static constexpr float kSpeechThreshold = 0.5f;

    explicit FluidVADEngine(AudioMLPackage& package, QObject* parent = nullptr);
    ~FluidVADEngine() override;

    bool isReady() const { return m_isReady.load(); }
    const AudioMLPackage::SegmentationConfig& segmentationConfig() const { return m_segmentationConfig; }

    // Creates and loads the package's manager unless one is ready; a second call while one runs fails
    // at once. `progress`, when given, receives the package's reports and a final 1.0 on success.
    QCoro::Task<Expected<void, FluidVADError>> prepare(AudioMLPackage::ProgressHandler progress = {});
    // The speech of a 16 kHz window as sample spans of that window.
    QCoro::Task<Expected<QList<SpeechSpan>, FluidVADError>> speechSpans(QList<float> samples);

signals:
    void isReadyChanged(bool ready);

private:
    void setReady(bool ready, std::shared_ptr<AudioMLPackage::VoiceActivityManager> manager);

    AudioMLPackage& m_package;
    // Guards the manager and the preparing flag; never held across an await.
    mutable QMutex m_lock;
    std::shared_ptr<AudioMLPackage::VoiceActivityManager> m_manager;
    std::atomic<bool> m_isReady { false };
    bool m_isPreparing = false;
    const AudioMLPackage::SegmentationConfig m_segmentationConfig;
};
