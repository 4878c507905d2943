/*
 * Maps models and errors to text, and holds the state changes that observers of the batch service
 * follow. Each setter stores its value before emitting, so a directly connected slot that calls
 * the getter already reads the new one.
 */
#include "services/recognition/DeepgramTranscriptionService.h"

QString DeepgramTranscriptionService::queryValue(DeepgramModel model)
{
    switch (model) {
    case DeepgramModel::nova2:
        return QStringLiteral("nova-2");
    case DeepgramModel::nova2Medical:
        return QStringLiteral("nova-2-medical");
    case DeepgramModel::nova2Phonecall:
        return QStringLiteral("nova-2-phonecall");
    case DeepgramModel::whisperCloud:
        return QStringLiteral("whisper-cloud");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the result is then
    // a null string.
    return {};
}

QString DeepgramTranscriptionService::displayName(DeepgramModel model)
{
    switch (model) {
    case DeepgramModel::nova2:
        return QStringLiteral("Nova-2 (General)");
    case DeepgramModel::nova2Medical:
        return QStringLiteral("Nova-2 Medical");
    case DeepgramModel::nova2Phonecall:
        return QStringLiteral("Nova-2 Phonecall");
    case DeepgramModel::whisperCloud:
        return QStringLiteral("Whisper Cloud");
    }
    return {};
}

QString DeepgramTranscriptionService::DeepgramError::description() const
{
    switch (m_case) {
    case Case::networkError:
        return QStringLiteral("Network error: ") + m_payload;
    case Case::apiError:
        // The status code is filled in before the payload is appended, so a "%1" inside the
        // payload stays as it is.
        return QStringLiteral("Deepgram API error (%1): ").arg(m_statusCode) + m_payload;
    case Case::decodingError:
        return QStringLiteral("Failed to decode response: ") + m_payload;
    case Case::noAPIKey:
        // A key that is there but cannot be sent comes with its own reason.
        if (!m_payload.isEmpty())
            return m_payload;
        return QStringLiteral("Deepgram API key is not configured. Please add your API key in Settings.");
    case Case::invalidAudioData:
        return QStringLiteral("Invalid audio data for transcription.");
    }
    return {};
}

void DeepgramTranscriptionService::setTranscribing(bool value)
{
    // Setting true twice in a row emits one signal, not two.
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    emit isTranscribingChanged();
}

void DeepgramTranscriptionService::setLastError(DeepgramError error)
{
    // Unlike setTranscribing, this does not compare first: an error equal to the previous one is
    // still announced.
    m_lastError = std::move(error);
    emit lastErrorChanged();
}
