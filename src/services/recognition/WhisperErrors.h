#pragma once

#include "services/recognition/WhisperEngine.h"

// How the parts of the Whisper engine word their failures.
namespace WhisperErrors {

using WhisperError = WhisperEngine::WhisperError;

inline Unexpected<WhisperError> whisperFailure(WhisperError::Case kind, Error cause = {})
{
    return unexpected(WhisperError(kind, std::move(cause)));
}

// transcriptionFailed around an engine error shows the inner error's text.
inline WhisperError transcriptionFailure(const Error& cause)
{
    return WhisperError(WhisperError::Case::transcriptionFailed, cause);
}

inline Error asError(const WhisperError& error)
{
    return Error(error.description());
}

} // namespace WhisperErrors
