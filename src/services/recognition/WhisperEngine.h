#pragma once

#include "core/AIModel.h"
#include "core/AudioBuffer.h"
#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "core/WhisperTranscriptionResult.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The on-device Whisper engine: model loading, whole-recording and live transcription.
class WhisperEngine : public QObject, public SharedInstance<WhisperEngine>
{
    Q_OBJECT
public:
    class WhisperError
    {
    public:
        enum class Case
        {
            modelLoadFailed,
            transcriptionFailed,
            modelNotLoaded,
            audioFormatError,
            noAudioData,
            modelNotFound
        };
        WhisperError() = default;
        explicit WhisperError(Case c, Error underlying = {})
            : m_case(c)
            , m_underlying(std::move(underlying))
        { }

        Case kind() const { return m_case; }
        // The cause of modelLoadFailed and transcriptionFailed.
        const Error& underlying() const { return m_underlying; }
        QString description() const;

        bool operator==(const WhisperError&) const = default;

    private:
        Case m_case = Case::modelNotLoaded;
        Error m_underlying;
    };

    using LoadCompletion = std::function<void(Expected<void, WhisperError>)>;
    using ResultCompletion = std::function<void(Expected<WhisperTranscriptionResult, WhisperError>)>;

    using QObject::QObject;

    // A Whisper model is loaded and usable.
    virtual bool isAvailable() const = 0;
    // Display name (`AIModel::name`) of the loaded model.
    virtual std::optional<QString> loadedModelName() const = 0;

    // Loads in the background; the completion runs once, on the main thread.
    virtual void loadModel(const AIModel& model, LoadCompletion completion) = 0;
    virtual void transcribe(const QByteArray& audio, ResultCompletion completion) = 0;

    // Begins live transcription of the buffers appended afterwards; the completion is called only
    // when the stream cannot start (modelNotLoaded).
    virtual void startStreamingTranscription(ResultCompletion completion) = 0;
    // One 16 kHz mono buffer; any thread.
    virtual void appendAudioBuffer(const AudioBuffer& buffer) = 0;
    // Finishes the live stream; the final result or error arrives once, on the main thread.
    virtual void endStreamingTranscription(ResultCompletion completion) = 0;
    // Ends the running stream at once; its late results are dropped.
    virtual void resetStreamingSession() = 0;

    // A model is being loaded; the main window shows its progress meanwhile.
    virtual bool isLoading() const = 0;
    // How far the model being loaded has come, from 0 to 1.
    virtual double loadingProgress() const = 0;
    // The engine's words for the current step of the load, shown as they are.
    virtual QString loadingStage() const = 0;

signals:
    void isAvailableChanged(bool available);
    void loadedModelNameChanged();
    void isLoadingChanged();
    void loadingProgressChanged();
    void loadingStageChanged();
};
