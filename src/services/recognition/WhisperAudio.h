#pragma once

#include "core/AudioBuffer.h"
#include "services/recognition/WhisperEngine.h"

#include <QList>

// The one audio form the Whisper engine decodes: 16 kHz mono float samples.
namespace WhisperAudio {

inline constexpr double kSampleRate = 16000.0;

// The buffers' audio in order as 16 kHz mono; buffers without frames are skipped and the first other
// buffer's format stands for all. Audio already in that form is only copied. Fails with noAudioData,
// audioFormatError, or transcriptionFailed wrapping the converter's error. Any thread; no state is
// kept between calls.
Expected<QList<float>, WhisperEngine::WhisperError> resampleTo16kMono(const QList<AudioBuffer>& buffers);

// The newest buffers that together cover at least `seconds` (fewer only when the whole list is
// shorter), in list order.
QList<AudioBuffer> trailingBuffers(const QList<AudioBuffer>& buffers, double seconds);

// Root mean square in single precision; 0 for no samples.
float rootMeanSquare(const QList<float>& samples);

} // namespace WhisperAudio
