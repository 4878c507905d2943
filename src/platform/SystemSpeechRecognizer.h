#pragma once

#include "core/Expected.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The desktop's own speech recognizer for one locale: recognition of a finished audio file and of
// live audio appended while it is spoken. Result handlers run on the main thread.
class SystemSpeechRecognizer
{
public:
    enum class AuthorizationStatus
    {
        notDetermined,
        denied,
        restricted,
        authorized
    };

    struct Result
    {
        QString text;
        bool isFinal = false;
    };
    // Called with every hypothesis, then once with the final one, or once with an error.
    using ResultHandler = std::function<void(Expected<Result>)>;

    // Error codes the recognizer reports.
    static constexpr int kAudioUnreadable = 1;
    static constexpr int kModelUnavailable = 2;

    class Task
    {
    public:
        virtual ~Task() = default;
        // Abandons the recognition; its handler is not called again, not even with a queued result.
        virtual void cancel() = 0;
    };

    class LiveTask : public Task
    {
    public:
        // 16-bit samples, one list per channel, in the format given at the start. Any thread.
        virtual void appendAudio(std::vector<std::vector<std::int16_t>> channels) = 0;
        // No more audio: the final result follows.
        virtual void endAudio() = 0;
    };

    virtual ~SystemSpeechRecognizer() = default;

    // The recognizer of this computer for `localeIdentifier`; none for a locale it cannot recognise.
    static std::unique_ptr<SystemSpeechRecognizer> create(const QString& localeIdentifier);

    virtual bool isAvailable() const = 0;
    virtual AuthorizationStatus authorizationStatus() const = 0;
    virtual void requestAuthorization(std::function<void(AuthorizationStatus)> handler) = 0;

    // Recognises an audio file (WAV, CAF and the other formats libsndfile reads); only a final result.
    virtual std::shared_ptr<Task> recognizeFile(const QString& path, ResultHandler handler) = 0;
    // Recognises audio appended at `sampleRate` with `channelCount` channels.
    virtual std::shared_ptr<LiveTask> recognizeLive(
        double sampleRate, int channelCount, bool partialResults, ResultHandler handler)
        = 0;
};
