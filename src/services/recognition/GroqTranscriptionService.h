#pragma once

#include "core/Expected.h"
#include "core/SharedInstance.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Batch speech-to-text at Groq, or at xAI for an xAI key. Views follow `isTranscribing` and
// `lastError`; only the service changes them.
class GroqTranscriptionService : public QObject, public SharedInstance<GroqTranscriptionService>
{
    Q_OBJECT
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
public:
    class GroqError
    {
    public:
        enum class Case
        {
            emptyTranscription,
            networkError,
            apiError,
            decodingError,
            noAPIKey,
            invalidAudioData
        };
        GroqError() = default;
        // `payload` is the provider's display name for emptyTranscription, the underlying error's text
        // for networkError and decodingError, the whole message of apiError, and for noAPIKey why a
        // key that is there cannot be sent.
        explicit GroqError(Case c, QString payload = {})
            : m_case(c)
            , m_payload(std::move(payload))
        { }

        Case kind() const { return m_case; }
        QString description() const;

        bool operator==(const GroqError&) const = default;

    private:
        Case m_case = Case::networkError;
        QString m_payload;
    };

    enum class Provider
    {
        groq,
        xai
    };
    // xAI keys begin with the vendor's prefix; every other key is Groq's. `key` is already trimmed.
    static Provider providerFor(const QString& key);
    // "Groq" or "xAI Grok", as messages name the provider.
    static QString displayName(Provider provider);
    // How the provider's keys begin ("gsk_", "xai-").
    static QString keyPrefix(Provider provider);

    using QObject::QObject;

    bool isTranscribing() const { return m_isTranscribing; }
    // The failure of the latest request that reached the network; a success leaves it as it was.
    const std::optional<GroqError>& lastError() const { return m_lastError; }

    // The transcript of a recording, trimmed and never empty; `language` is none for automatic
    // detection.
    virtual QCoro::Task<Expected<QString, GroqError>> transcribe(
        QByteArray audio, std::optional<QString> language, QString apiKey)
        = 0;

signals:
    void isTranscribingChanged();
    void lastErrorChanged();

protected:
    void setTranscribing(bool value);
    void setLastError(GroqError error);

private:
    bool m_isTranscribing = false;
    std::optional<GroqError> m_lastError;
};

inline QString description(const GroqTranscriptionService::GroqError& error)
{
    return error.description();
}
