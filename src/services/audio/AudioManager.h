#pragma once

#include "core/AudioBuffer.h"
#include "core/SharedInstance.h"
#include "services/audio/VADManager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Microphone capture of one take at a time, with hooks through which the session feeds live engines.
class AudioManager : public QObject, public SharedInstance<AudioManager>
{
    Q_OBJECT
public:
    // The format a finished take is converted to.
    enum class AudioEngine
    {
        whisper, // the float recording as captured
        appleSpeech, // 16-bit integer recording for the system recognizer
        cloud // WAV file for upload
    };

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
        static StartOutcome noInputDevice() { return StartOutcome(Case::noInputDevice); }
        static StartOutcome failed(QString message) { return StartOutcome(Case::failed, std::move(message)); }

        Case kind() const { return m_case; }
        bool isStarted() const { return m_case == Case::started; }
        // The failure text of `failed`; empty otherwise.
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
    // The take's audio in the target's format; none when not recording or nothing usable was captured.
    virtual std::optional<QByteArray> stopRecording(AudioEngine target) = 0;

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
};
