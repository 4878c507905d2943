#pragma once

#include "core/Clock.h"
#include "platform/AudioDevices.h"
#include "platform/AudioInput.h"
#include "platform/LidState.h"
#include "platform/SerialQueue.h"
#include "services/audio/AudioDevice.h"
#include "services/audio/AudioManager.h"
#include "services/audio/ScreenSleepPreventer.h"

#include <QDateTime>
#include <QMutex>
#include <atomic>
#include <memory>

class AudioFileWriter;
class Resampler;

// Records the default microphone for one take at a time: every block is brought to 32-bit float
// planes, judged for speech, handed to the live engine, resampled to the 16 kHz mono stream and
// written to "recording.caf" in the private folder. The input thread only does bounded work per
// block; resampling and disk writes run on two serial queues.
class CaptureAudioManager final : public AudioManager
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(float speechProbability READ speechProbability NOTIFY speechDecisionChanged)

public:
    static constexpr int kTapFrames = 1024;
    static constexpr double kMaximumDuration = 1800.0;
    static constexpr double kStreamSampleRate = 16000.0;
    static constexpr Clock::Milliseconds kDurationTick = 100;
    static inline const QString kRecordingFile = QStringLiteral("recording.caf");

    struct Dependencies
    {
        std::function<std::unique_ptr<AudioInput>()> makeInput = &AudioInput::create;
        std::function<VADManager*()> vadManager = &VADManager::shared;
        // The display stays awake while a take runs.
        std::function<ScreenSleepPreventer*()> sleepPreventer = &ScreenSleepPreventer::shared;
        // Posts a user notification (title, body) without sound.
        std::function<void(const QString&, const QString&)> notify;
        // Performance marks around the conversion of a finished take.
        std::function<void()> conversionStarted;
        std::function<void()> conversionCompleted;
        Clock* clock = nullptr; // the shared clock when null
        // The desktop's input devices and its lid; without them nothing is listed or routed.
        AudioDevices* devices = nullptr;
        const LidState* lidState = nullptr;
    };

    struct DeviceClass
    {
        QString type;
        QString icon;
        bool operator==(const DeviceClass&) const = default;
    };

    explicit CaptureAudioManager(Dependencies dependencies, QObject* parent = nullptr);
    ~CaptureAudioManager() override;

    StartOutcome startRecording() override;
    std::optional<QByteArray> stopRecording(AudioEngine target) override;
    QCoro::Task<std::optional<QByteArray>> stopRecordingAsync(AudioEngine target) override;

    void setOnAudioBuffer(BufferCallback callback) override;
    void setOnWhisperAudioBuffer(BufferCallback callback) override;
    void setAccumulateWhisperSamples(bool accumulate) override;
    void setOnMaxDurationReached(std::function<void()> callback) override;

    std::optional<AudioFormat> recordingFormat() const override { return m_recordingFormat; }
    double lastRecordingDuration() const override { return m_lastRecordingDuration; }
    QList<float> lastWhisperSamples() const override { return m_lastWhisperSamples; }
    QList<VADManager::SpeechProbability> recordedVADHistory() const override { return m_recordedVADHistory; }
    std::optional<VADManager::AnalysisResult> analyzeRecordedSpeech() const override;

    bool isRecording() const { return m_isRecording; }
    float audioLevel() const override { return m_audioLevel; }
    float speechProbability() const { return m_speechProbability; }
    bool isSpeechDetected() const override { return m_isSpeechDetected; }
    double recordingDuration() const override { return m_recordingDuration; }

    // Measures one block (on the input thread) and publishes the smoothed level on the main thread.
    void updateAudioLevel(const AudioBuffer& buffer);

    // The input devices in the server's order; publishes the default one as the current device.
    QList<AudioDevice> listInputDevices() override;
    // Makes the device with this decimal id the desktop's default input. Chosen while a take runs,
    // the change waits for the end of the take: the take keeps its device, its audio and its format,
    // and the next take records from the new device.
    void setInputDevice(const QString& id) override;
    // The device a change made during the running take waits to switch to; none when no change waits.
    std::optional<QString> pendingInputDevice() const { return m_pendingInputDevice; }
    // The default input as last listed or set.
    std::optional<AudioDevice> currentInputDevice() const override { return m_currentInputDevice; }
    static DeviceClass classifyDevice(const QString& name);
    // With the lid closed and the built-in microphone as the default input, switches the default to
    // the first other input; the name of the device switched to.
    std::optional<QString> routeInputForClosedLid();

signals:
    void isRecordingChanged();

private:
    void handleCapturedBuffer(const CapturedBuffer& captured);
    void convertForStream(const AudioBuffer& buffer);
    void flushStream();
    void deliverStreamBuffer(AudioBuffer buffer);
    // Ends the running take: the input stops, both queues are drained and the recording is closed
    // and moved to a name of its own. The recording's path; none when no take was running.
    std::optional<QString> endTake();
    // endTake, and the conversion's start mark when there is a recording to convert; its path, or
    // empty when there is none.
    QString endTakeForConversion();
    void abortRecording();
    // Tells the user why a take could not start, or that its microphone was lost.
    void notify(const QString& title, const QString& body);
    void inputLost(const AudioInput* input, const QString& reason);
    void durationTick();
    void setRecording(bool recording);
    void releaseDisplayHold();
    Clock& clock() const;
    void applyInputDevice(quint32 id, const QString& text);
    void setCurrentInputDevice(std::optional<AudioDevice> device);

    Dependencies m_deps;
    std::unique_ptr<AudioInput> m_input;
    // Resolved at the start of a take; judges its blocks on the input thread.
    VADManager* m_vad = nullptr;
    ScreenSleepPreventer* m_heldSleepPreventer = nullptr;

    // Published state (main thread).
    bool m_isRecording = false;
    float m_audioLevel = 0.0f;
    float m_speechProbability = 0.0f;
    bool m_isSpeechDetected = false;
    double m_recordingDuration = 0.0;

    std::optional<AudioDevice> m_currentInputDevice;
    std::optional<QString> m_pendingInputDevice;

    std::optional<QDateTime> m_recordingStartTime;
    double m_lastRecordingDuration = 0.0;
    TimerHandle m_durationTimer;
    std::function<void()> m_onMaxDurationReached;
    std::optional<AudioFormat> m_recordingFormat;
    QList<float> m_lastWhisperSamples;

    // Read on the input thread while the main thread writes them.
    std::atomic<bool> m_capturing { false };
    std::atomic<bool> m_accumulateWhisperSamples { false };
    std::atomic<float> m_meterLevel { 0.0f };
    mutable QMutex m_callbackMutex;
    BufferCallback m_onAudioBuffer;
    BufferCallback m_onWhisperAudioBuffer;

    // The input thread appends while a take runs; the main thread reads it once the input stopped.
    QList<VADManager::SpeechProbability> m_recordedVADHistory;
    // Used only on the file-write queue once a take started.
    std::unique_ptr<AudioFileWriter> m_audioFile;
    // Used only on the stream queue once a take started.
    std::unique_ptr<Resampler> m_streamResampler;
    std::vector<float> m_streamMono;
    QList<float> m_whisperSampleAccumulator;

    // Declared last, so they stop before the state their work touches goes away.
    SerialQueue m_fileWriteQueue { QStringLiteral("com.sayloren.AudioManager.fileWriteQueue") };
    SerialQueue m_whisperConversionQueue { QStringLiteral("com.sayloren.AudioManager.whisperConversionQueue") };
    SerialQueue m_recordingConversionQueue { QStringLiteral("com.sayloren.AudioManager.recordingConversionQueue") };
};
