/*
 * Gives each kind of engine failure its message: load and transcription failures repeat the
 * message of the error they wrap, while the others have a fixed sentence.
 */
#include "services/recognition/WhisperEngine.h"

QString WhisperEngine::WhisperError::description() const
{
    switch (m_case) {
    case Case::modelLoadFailed:
    case Case::transcriptionFailed:
        return m_underlying.message;
    case Case::modelNotLoaded:
        return QStringLiteral("The transcription model isn't loaded yet.");
    case Case::audioFormatError:
        return QStringLiteral("The recorded audio format couldn't be processed.");
    case Case::noAudioData:
        return QStringLiteral("No audio was captured.");
    case Case::modelNotFound:
        return QStringLiteral("This model's files couldn't be found on disk.");
    }
    return {};
}
