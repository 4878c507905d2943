/*
 * Turns an error into text; permissionDenied, for example, appears as error 2 in the generic
 * sentence.
 */
#include "services/recognition/TranscriptionEngine.h"

QString TranscriptionEngine::TranscriptionError::description() const
{
    if (m_case == Case::recognitionError)
        return m_underlying.message;
    return QStringLiteral("The operation couldn’t be completed. (TranscriptionEngine.TranscriptionError error %1.)")
        .arg(static_cast<int>(m_case));
}
