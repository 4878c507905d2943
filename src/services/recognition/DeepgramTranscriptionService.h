#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "services/recognition/DeepgramResponse.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Batch speech-to-text at Deepgram. Views follow `isTranscribing` and `lastError`; only the service
// changes them.
class DeepgramTranscriptionService : public QObject, public SharedInstance<DeepgramTranscriptionService>
{
    Q_OBJECT
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
public:
    enum class DeepgramModel
    {
        nova2, // the general model
        nova2Medical,
        nova2Phonecall,
        whisperCloud
    };
    // The model's name in the request's query ("nova-2").
    static QString queryValue(DeepgramModel model);
    // The name developer messages use ("Nova-2 (General)").
    static QString displayName(DeepgramModel model);

    class DeepgramError
    {
    public:
        enum class Case
        {
            networkError,
            apiError,
            decodingError,
            noAPIKey,
            invalidAudioData
        };
        DeepgramError() = default;
        // `payload` is the underlying error's text for networkError and decodingError, the message of
        // apiError, and for noAPIKey why a key that is there cannot be sent; `statusCode` belongs to
        // apiError.
        explicit DeepgramError(Case c, QString payload = {}, int statusCode = 0)
            : m_case(c)
            , m_payload(std::move(payload))
            , m_statusCode(statusCode)
        { }

        Case kind() const { return m_case; }
        int statusCode() const { return m_statusCode; }
        QString description() const;

        bool operator==(const DeepgramError&) const = default;

    private:
        Case m_case = Case::networkError;
        QString m_payload;
        int m_statusCode = 0;
    };

    using QObject::QObject;

    bool isTranscribing() const { return m_isTranscribing; }
    // The failure of the latest request that reached the network; a success leaves it as it was.
    const std::optional<DeepgramError>& lastError() const { return m_lastError; }

    // The provider's whole decoded reply (its transcript may be empty); `language` is none for
    // automatic detection.
    virtual QCoro::Task<Expected<DeepgramResponse, DeepgramError>> transcribe(QByteArray audio, DeepgramModel model,
        std::optional<QString> language, bool punctuate, bool diarize, QString apiKey)
        = 0;

signals:
    void isTranscribingChanged();
    void lastErrorChanged();

protected:
    void setTranscribing(bool value);
    void setLastError(DeepgramError error);

private:
    bool m_isTranscribing = false;
    std::optional<DeepgramError> m_lastError;
};

inline QString description(const DeepgramTranscriptionService::DeepgramError& error)
{
    return error.description();
}
