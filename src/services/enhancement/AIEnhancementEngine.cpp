/*
 * Builds the message for an enhancement error from its case and payload: network and API errors
 * put a fixed prefix before the payload, a payload given with noAPIKey replaces the fixed
 * sentence, and the remaining cases ignore it.
 */
#include "services/enhancement/AIEnhancementEngine.h"

QString AIEnhancementEngine::EnhancementError::description() const
{
    switch (m_case) {
    case Case::networkError:
        return QStringLiteral("Network error: ") + m_payload;
    case Case::apiError:
        return QStringLiteral("AI API error: ") + m_payload;
    case Case::noAPIKey:
        // A key that is there but cannot be sent comes with its own reason.
        if (!m_payload.isEmpty())
            return m_payload;
        return QStringLiteral("AI API key is not configured. Please add your API key in Settings.");
    case Case::invalidResponse:
        return QStringLiteral("Invalid response from AI service.");
    case Case::truncated:
        return QStringLiteral("AI output was cut off mid-answer (token limit). Using the original text.");
    case Case::outputTooLong:
        return QStringLiteral("AI output was far longer than the text it was asked to rewrite, so it was not used.");
    }
    // Reached only by a value outside the cases above, which yields an empty string.
    return {};
}
