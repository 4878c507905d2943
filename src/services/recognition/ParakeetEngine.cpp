/*
 * Maps each Parakeet failure to its user-facing text; the two texts ending in a colon append the
 * payload.
 */
#include "services/recognition/ParakeetEngine.h"

QString ParakeetError::description() const
{
    switch (m_case) {
    case Case::unsupportedModel:
        return QStringLiteral("Unsupported Parakeet model: ") + m_payload;
    case Case::modelLoadFailed:
        return QStringLiteral("Parakeet model failed to load: ") + m_payload;
    case Case::modelNotLoaded:
        return QStringLiteral("The Parakeet model is not loaded.");
    case Case::noAudioData:
        return QStringLiteral("No audio was captured.");
    case Case::audioFormatError:
        return QStringLiteral("The recorded audio could not be converted for Parakeet.");
    case Case::loadSuperseded:
        return QStringLiteral("The requested Parakeet load was superseded; please retry.");
    }
    // Reached only for a value outside the enumerators; a new case needs its text in the switch
    // above.
    return {};
}
