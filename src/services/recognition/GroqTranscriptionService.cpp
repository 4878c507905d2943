/*
 * Words the failures a user gets to read, tells xAI from Groq by the start of the key, and holds
 * the state that views observe. The provider found from the key also picks the name used in
 * messages. The setters store a value first and signal afterwards, so a slot that reads the
 * property sees the new state.
 */
#include "services/recognition/GroqTranscriptionService.h"

namespace {
const QString kXaiKeyPrefix = QStringLiteral("xai-");
const QString kGroqKeyPrefix = QStringLiteral("gsk_");
} // namespace

QString GroqTranscriptionService::GroqError::description() const
{
    switch (m_case) {
    case Case::emptyTranscription:
        return m_payload + QStringLiteral(" returned an empty transcript, so nothing was saved to history.");
    case Case::networkError:
        return QStringLiteral("Network error: ") + m_payload;
    case Case::apiError:
        return m_payload;
    case Case::decodingError:
        return QStringLiteral("Failed to decode response: ") + m_payload;
    case Case::noAPIKey:
        // A key that is there but cannot be sent comes with its own reason.
        if (!m_payload.isEmpty())
            return m_payload;
        return QStringLiteral("No cloud transcription API key is configured. Add a Groq (") + kGroqKeyPrefix
            + QStringLiteral("…) or xAI Grok (") + kXaiKeyPrefix + QStringLiteral("…) key in Settings.");
    case Case::invalidAudioData:
        return QStringLiteral("Invalid audio data for transcription.");
    }
    return {};
}

GroqTranscriptionService::Provider GroqTranscriptionService::providerFor(const QString& key)
{
    // The match is case-sensitive and Groq is the fallback: "xai-abc" gives xai, while "XAI-abc"
    // or an empty key gives groq.
    return key.startsWith(kXaiKeyPrefix) ? Provider::xai : Provider::groq;
}

QString GroqTranscriptionService::displayName(Provider provider)
{
    return provider == Provider::xai ? QStringLiteral("xAI Grok") : QStringLiteral("Groq");
}

QString GroqTranscriptionService::keyPrefix(Provider provider)
{
    return provider == Provider::xai ? kXaiKeyPrefix : kGroqKeyPrefix;
}

void GroqTranscriptionService::setTranscribing(bool value)
{
    // Setting the same value again emits nothing, so the signal marks real changes.
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    emit isTranscribingChanged();
}

void GroqTranscriptionService::setLastError(GroqError error)
{
    // There is no such comparison here: a second identical failure signals again.
    m_lastError = std::move(error);
    emit lastErrorChanged();
}
