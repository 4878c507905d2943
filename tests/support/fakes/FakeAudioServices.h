/*
 * Stands in for recording, speech analysis, sounds and output muting, so that a test can drive a
 * session. Calls that act are written to a log, while plain getters return what the test put in
 * the fields. Callbacks handed to the recorder are kept in public members for the test to call,
 * and the publish methods store a value and emit its signal, which is how a test plays the part of
 * live capture.
 */
#pragma once

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/audio/AudioManager.h"
#include "services/audio/SoundManager.h"
#include "services/audio/SystemAudioManager.h"
#include "services/audio/VADManager.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

// Starting and stopping keep no state between them: a stop returns the scripted result whether or
// not a start came before.
class FakeAudioManager : public AudioManager, public CallRecorder
{
public:
    StartOutcome startOutcome = StartOutcome::started();
    std::optional<QByteArray> stopResult;
    std::optional<AudioFormat> format;
    double duration = 0.0;
    QList<float> whisperSamples;
    QList<VADManager::SpeechProbability> vadHistory;
    std::optional<VADManager::AnalysisResult> recordedAnalysis;

    // The hooks as the session set them, so a test can feed buffers or reach the maximum duration.
    BufferCallback onAudioBuffer;
    BufferCallback onWhisperAudioBuffer;
    // Empty before it is set and after it is cleared, when calling it would throw
    // std::bad_function_call.
    std::function<void()> onMaxDurationReached;
    bool accumulateWhisperSamples = false;

    StartOutcome startRecording() override
    {
        record(QStringLiteral("AudioManager.startRecording"));
        return startOutcome;
    }
    std::optional<QByteArray> stopRecording(AudioEngine target) override
    {
        record(QStringLiteral("AudioManager.stopRecording(%1)").arg(engineName(target)));
        return stopResult;
    }
    // The take ends at once; its audio comes once `conversion` is open (it is unless a test closes it).
    QCoro::Task<std::optional<QByteArray>> stopRecordingAsync(AudioEngine target) override
    {
        record(QStringLiteral("AudioManager.stopRecordingAsync(%1)").arg(engineName(target)));
        // `stopResult` is read after this wait, so a test can set it while the conversion is held.
        // stopRecording() does not use the gate.
        co_await conversion.pass();
        co_return std::optional<QByteArray>(stopResult); // a copy: the task moves what it returns
    }
    Gate conversion;
    void setOnAudioBuffer(BufferCallback callback) override
    {
        record(QStringLiteral("AudioManager.setOnAudioBuffer(%1)").arg(callback ? "set" : "cleared"));
        onAudioBuffer = std::move(callback);
    }
    void setOnWhisperAudioBuffer(BufferCallback callback) override
    {
        record(QStringLiteral("AudioManager.setOnWhisperAudioBuffer(%1)").arg(callback ? "set" : "cleared"));
        onWhisperAudioBuffer = std::move(callback);
    }
    void setAccumulateWhisperSamples(bool accumulate) override
    {
        record(QStringLiteral("AudioManager.setAccumulateWhisperSamples(%1)").arg(accumulate ? "true" : "false"));
        accumulateWhisperSamples = accumulate;
    }
    void setOnMaxDurationReached(std::function<void()> callback) override
    {
        record(QStringLiteral("AudioManager.setOnMaxDurationReached(%1)").arg(callback ? "set" : "cleared"));
        onMaxDurationReached = std::move(callback);
    }
    std::optional<AudioFormat> recordingFormat() const override { return format; }
    double lastRecordingDuration() const override { return duration; }
    QList<float> lastWhisperSamples() const override { return whisperSamples; }
    QList<VADManager::SpeechProbability> recordedVADHistory() const override { return vadHistory; }
    std::optional<VADManager::AnalysisResult> analyzeRecordedSpeech() const override { return recordedAnalysis; }

    float audioLevel() const override { return m_audioLevel; }
    bool isSpeechDetected() const override { return m_speechDetected; }
    double recordingDuration() const override { return m_recordingDuration; }
    // Publish a value as the capture does, with its change signal.
    void publishAudioLevel(float level)
    {
        // Stored before the signal, so a slot that calls audioLevel() reads the new level. An
        // unchanged value is signalled too.
        m_audioLevel = level;
        emit audioLevelChanged();
    }
    void publishSpeechDetected(bool detected)
    {
        m_speechDetected = detected;
        emit speechDecisionChanged();
    }
    void publishRecordingDuration(double seconds)
    {
        m_recordingDuration = seconds;
        emit recordingDurationChanged();
    }

    // The devices a test offers; setInputDevice makes a listed one current, as the sound server would.
    QList<AudioDevice> inputDevices;
    QList<AudioDevice> listInputDevices() override
    {
        record(QStringLiteral("listInputDevices"));
        // Listing also brings the current device in line with the flags, so the change signal can
        // fire before the list is returned. With no device flagged the current one stays.
        for (const AudioDevice& device : inputDevices)
            if (device.isDefault)
                setCurrent(device);
        return inputDevices;
    }
    void setInputDevice(const QString& id) override
    {
        record(QStringLiteral("setInputDevice:%1").arg(id));
        // Flags are written back into the offered list, so the next listing agrees. With "mic1" as
        // default, selecting "mic2" clears the first flag and makes the second device current; an
        // id not in the list clears the flags and leaves the current device as it was.
        for (AudioDevice& device : inputDevices) {
            device.isDefault = device.id == id;
            if (device.isDefault)
                setCurrent(device);
        }
    }
    std::optional<AudioDevice> currentInputDevice() const override { return m_currentInputDevice; }

private:
    static QLatin1String engineName(AudioEngine target)
    {
        // Indexed by the enumerator's number, so the names must keep the order of AudioEngine, and
        // a new engine needs an entry here.
        static const char* names[] = { "whisper", "appleSpeech", "cloud" };
        return QLatin1String(names[static_cast<int>(target)]);
    }

    void setCurrent(const AudioDevice& device)
    {
        // Signals only a real change; the first device differs from the empty optional and is
        // signalled.
        if (m_currentInputDevice == device)
            return;
        m_currentInputDevice = device;
        emit currentInputDeviceChanged();
    }

    float m_audioLevel = 0.0f;
    bool m_speechDetected = false;
    double m_recordingDuration = 0.0;
    std::optional<AudioDevice> m_currentInputDevice;
};

// The real manager with a scripted gate: a session test sets the configuration and the analysis it
// wants the coordinator to see, and every analysis request is recorded.
class FakeVADManager : public VADManager, public CallRecorder
{
public:
    FakeVADManager()
        : VADManager(UserDefaults::standard(), nullptr, Clock::shared())
    { }

    VADConfig scriptedConfig;
    AnalysisResult analysis;

    VADConfig config() const override { return scriptedConfig; }
    // Only the length of the history is logged; its content has no effect on the answer. Twelve
    // entries at 16000 give "VADManager.analyzeSpeech(12, 16000)".
    AnalysisResult analyzeSpeech(const QList<SpeechProbability>& history, double sampleRate) const override
    {
        record(QStringLiteral("VADManager.analyzeSpeech(%1, %2)").arg(history.size()).arg(sampleRate));
        return analysis;
    }
};

// Plays nothing; the entries let a test check where the sounds fall among the recorder's calls.
class FakeSoundManager : public SoundManager, public CallRecorder
{
public:
    void playStartSound() override { record(QStringLiteral("SoundManager.playStartSound")); }
    void playStopSound() override { record(QStringLiteral("SoundManager.playStopSound")); }
};

// Keeps no muted state: a restore without a mute before it is logged like any other.
class FakeSystemAudioManager : public SystemAudioManager, public CallRecorder
{
public:
    void muteOutputDevices() override { record(QStringLiteral("SystemAudioManager.muteOutputDevices")); }
    void restoreOutputDevices() override { record(QStringLiteral("SystemAudioManager.restoreOutputDevices")); }
};
