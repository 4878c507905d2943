#pragma once

#include "core/AudioBuffer.h"
#include "core/Expected.h"
#include "core/SharedInstance.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The system speech recognizer (live and file recognition) and the router that transcribes a
// finished recording with the model chosen in the settings.
class TranscriptionEngine : public QObject, public SharedInstance<TranscriptionEngine>
{
    Q_OBJECT
public:
    class TranscriptionError
    {
    public:
        enum class Case
        {
            recognitionError,
            audioFormatError,
            permissionDenied,
            unavailable,
            noAudioData,
            processingError
        };
        TranscriptionError() = default;
        explicit TranscriptionError(Case c)
            : m_case(c)
        { }
        // The recognizer or a service reported `underlying`.
        static TranscriptionError recognitionError(Error underlying)
        {
            TranscriptionError error(Case::recognitionError);
            error.m_underlying = std::move(underlying);
            return error;
        }

        Case kind() const { return m_case; }
        const Error& underlying() const { return m_underlying; }
        // The type has no texts of its own: a wrapped error shows its own text, the others the
        // generic text of an uncaught error code.
        QString description() const;

        bool operator==(const TranscriptionError&) const = default;

    private:
        Case m_case = Case::processingError;
        Error m_underlying;
    };

    using TextCompletion = std::function<void(Expected<QString, TranscriptionError>)>;

    using QObject::QObject;

    // Speech recognition is authorized.
    virtual bool isPermissionGranted() const = 0;
    // Asks the user for speech-recognition access; the completion runs on the main thread.
    virtual void requestPermission(std::function<void(bool granted)> completion) = 0;

    // Live recognition of the buffers appended afterwards, which are in `format`; the completion is
    // called at most once, with the final text of all recognition runs.
    virtual void startLiveTranscription(const AudioFormat& format, TextCompletion completion) = 0;
    // Any thread.
    virtual void appendAudioBuffer(const AudioBuffer& buffer) = 0;
    // Ends the audio; the final text follows through the completion given at the start.
    virtual void stopLiveTranscription() = 0;
    // Abandons any recognition at once, without a result.
    virtual void cancelTranscription() = 0;

    // Transcribes a finished recording with the model selected in the settings.
    virtual void transcribe(const QByteArray& audio, TextCompletion completion) = 0;
    // Transcribes with the local Whisper engine and the catalog model `modelId`.
    virtual void transcribeWithWhisper(const QByteArray& audio, const QString& modelId, TextCompletion completion) = 0;

signals:
    void isPermissionGrantedChanged(bool granted);
    // The running live recognition's text so far, sent again with each new hypothesis, so that what
    // is heard can be shown before the take ends. Main thread.
    void liveTextChanged(const QString& text);
};
