#pragma once

#include "core/AudioBuffer.h"
#include "core/SharedInstance.h"
#include "services/audio/AudioDevice.h"
#include "services/audio/VADManager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Microphone capture of one take at a time, with hooks through which the session feeds live engines.
class AudioManager : public QObject, public SharedInstance<AudioManager>
{
    Q_OBJECT
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool isSpeechDetected READ isSpeechDetected NOTIFY speechDecisionChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
public:
    // The file a finished take is handed over as, by the engine that transcribes it. A take is
    // captured as 32-bit float at the input device's own rate and channel count.
    enum class AudioEngine
    {
        // The recording as captured: a Core Audio Format file (CAF) of 32-bit float little-endian
        // linear PCM, interleaved, at the device's rate and channel count. The on-device batch engines
        // (Parakeet and the other audio-package engines) do not use these bytes: they receive
        // `lastWhisperSamples()`, the take as one list of 16 kHz mono 32-bit float samples, kept when
        // `setAccumulateWhisperSamples(true)` was called before the start.
        whisper,
        // For the system recognizer: a CAF file of 16-bit signed little-endian linear PCM,
        // interleaved, at the device's rate and channel count, with as many frames as the take.
        appleSpeech,
        // For the cloud uploads: a RIFF WAVE PCM file, 16-bit signed, 16000 Hz, mono (the channels
        // averaged), the whole take resampled.
        cloud
    };

    // What the user is told, and the log says, when the sound server offers nothing to record from:
    // by the capture, and by the start check before a take begins.
    static inline const QString noMicrophoneTitle = QStringLiteral("No Microphone Available");
    static inline const QString noMicrophoneMessage
        = QStringLiteral("PipeWire/PulseAudio offers no microphone to record from. Connect one, check that it is "
                         "the input device in the sound settings, and try again.");
    static inline const QString noInputDeviceReason
        = QStringLiteral("The sound server (PipeWire/PulseAudio) offers no input device");

    class StartOutcome
    {
    public:
        enum class Case
        {
            started,
            alreadyRecording,
            noInputDevice,
            failed
        };
        static StartOutcome started() { return StartOutcome(Case::started); }
        static StartOutcome alreadyRecording() { return StartOutcome(Case::alreadyRecording); }
        static StartOutcome noInputDevice(QString message = {})
        {
            return StartOutcome(Case::noInputDevice, std::move(message));
        }
        static StartOutcome failed(QString message) { return StartOutcome(Case::failed, std::move(message)); }

        Case kind() const { return m_case; }
        bool isStarted() const { return m_case == Case::started; }
        // Why the take did not start (for the log); empty when it started or was already recording.
        const QString& message() const { return m_message; }

    private:
        explicit StartOutcome(Case c, QString message = {})
            : m_case(c)
            , m_message(std::move(message))
        { }
        Case m_case;
        QString m_message;
    };

    // Called on the audio input thread with each working-format buffer.
    using BufferCallback = std::function<void(const AudioBuffer&)>;

    using QObject::QObject;

    virtual StartOutcome startRecording() = 0;
    // Ends the take and returns its audio as the whole file described at `AudioEngine` for
    // `target`; none when no take runs or the take holds no frames (or its file could not be made).
    // The conversion runs on the calling (main) thread; a 30-minute take blocks it for a second or two.
    virtual std::optional<QByteArray> stopRecording(AudioEngine target) = 0;
    // The same result; the take ends at once (every later buffer is left out) and the conversion runs
    // on the capture's conversion queue while the caller awaits it, so the main thread stays free.
    virtual QCoro::Task<std::optional<QByteArray>> stopRecordingAsync(AudioEngine target)
    {
        co_return stopRecording(target);
    }

    virtual void setOnAudioBuffer(BufferCallback callback) = 0;
    // Called on the conversion queue with each 16 kHz mono buffer.
    virtual void setOnWhisperAudioBuffer(BufferCallback callback) = 0;
    virtual void setAccumulateWhisperSamples(bool accumulate) = 0;
    // Called once on the main thread when a take reaches the maximum duration.
    virtual void setOnMaxDurationReached(std::function<void()> callback) = 0;

    // Working format of the running take; set once a start returned `started`.
    virtual std::optional<AudioFormat> recordingFormat() const = 0;
    virtual double lastRecordingDuration() const = 0;
    virtual QList<float> lastWhisperSamples() const = 0;
    virtual QList<VADManager::SpeechProbability> recordedVADHistory() const = 0;
    virtual std::optional<VADManager::AnalysisResult> analyzeRecordedSpeech() const = 0;

    // What the recording overlays show of the running take, published on the main thread.
    // The smoothed input level of the running take (the last take's last level once it ended).
    virtual float audioLevel() const = 0;
    // Whether the voice activity check hears speech in the running take.
    virtual bool isSpeechDetected() const = 0;
    // Seconds since the running take started; reset to 0 when the next take starts.
    virtual double recordingDuration() const = 0;

    // The microphones of the status menu.
    // The input devices in the system's order (empty on errors); refreshes the current device.
    virtual QList<AudioDevice> listInputDevices() = 0;
    // Makes the device with this id the system's default input; an id that is no device changes nothing.
    virtual void setInputDevice(const QString& id) = 0;
    // The input device in use as last listed or set.
    virtual std::optional<AudioDevice> currentInputDevice() const = 0;

signals:
    void audioLevelChanged();
    // The speech decision (and, where the manager publishes it, its probability) changed.
    void speechDecisionChanged();
    void recordingDurationChanged();
    void currentInputDeviceChanged();
};

// Seconds as minutes and seconds, "m:ss": 0 gives "0:00", 61 gives "1:01", 3600 gives "60:00";
// a negative time or one that is not a number gives "0:00".
QString formatDuration(double seconds);
