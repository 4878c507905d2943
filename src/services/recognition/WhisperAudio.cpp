/*
 * Turns recorded buffers into the sample form Whisper decodes, picks the newest stretch of a
 * recording, and measures loudness. Conversion has a direct path for audio already at 16 kHz mono;
 * other formats are mixed down buffer by buffer and fed through a single resampler. The functions
 * share no state, so each call stands alone.
 */
#include "services/recognition/WhisperAudio.h"

#include "platform/Resampler.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cmath>

namespace WhisperAudio {

namespace {
using WhisperError = WhisperEngine::WhisperError;

Unexpected<WhisperError> failure(WhisperError::Case kind, Error cause = {})
{
    return unexpected(WhisperError(kind, std::move(cause)));
}

QString formatDescription(const AudioFormat& format)
{
    return QStringLiteral("%1 ch, %2 Hz, Float32, deinterleaved").arg(format.channelCount).arg(format.sampleRate);
}
} // namespace

Expected<QList<float>, WhisperError> resampleTo16kMono(const QList<AudioBuffer>& buffers)
{
    // Holds pointers into the caller's list, which stays unchanged for the whole call, so no audio
    // is copied just for filtering.
    QList<const AudioBuffer*> filled;
    std::size_t totalFrames = 0;
    for (const AudioBuffer& buffer : buffers) {
        if (buffer.frameLength() > 0) {
            filled << &buffer;
            totalFrames += buffer.frameLength();
        }
    }
    if (filled.isEmpty())
        return failure(WhisperError::Case::noAudioData);
    const AudioFormat format = filled.front()->format;

    // No conversion is needed, so the frames are appended to one list whose full size is reserved
    // beforehand.
    if (format.sampleRate == kSampleRate && format.channelCount == 1) {
        QList<float> samples;
        samples.reserve(qsizetype(totalFrames));
        for (const AudioBuffer* buffer : std::as_const(filled)) {
            const std::vector<float>& channel = buffer->channels.front();
            const qsizetype start = samples.size();
            samples.resize(start + qsizetype(buffer->frameLength()));
            std::copy_n(channel.data(), buffer->frameLength(), samples.data() + start);
        }
        return samples;
    }

    // A format without channels has nothing to mix down, so it takes the same error path as a rate
    // the resampler cannot be created for.
    std::unique_ptr<Resampler> resampler
        = format.channelCount >= 1 ? Resampler::create(format.sampleRate, kSampleRate) : nullptr;
    if (!resampler) {
        qCCritical(whisperLog, "Converter unavailable for %s -> 16kHz mono", qUtf8Printable(formatDescription(format)));
        return failure(WhisperError::Case::audioFormatError);
    }
    std::vector<float> output;
    // Room for the expected length plus a small margin: 48,000 frames at 48 kHz give 16,000
    // samples, so 16,064 are reserved. This only saves reallocations and does not limit the
    // output.
    output.reserve(std::size_t(std::ceil(double(totalFrames) * kSampleRate / format.sampleRate)) + 64);
    std::vector<float> mono;
    bool converted = true;
    // The same resampler runs through all buffers in order, so the joins between them are not
    // treated as the ends of separate recordings.
    for (const AudioBuffer* buffer : std::as_const(filled)) {
        mixDownToMono(buffer->channels, buffer->frameLength(), mono);
        if (!resampler->process(mono.data(), mono.size(), output)) {
            converted = false;
            break;
        }
    }
    // Must follow the last buffer, to add what the resampler still holds back to the end of the
    // output.
    if (converted)
        converted = resampler->flush(output);
    if (!converted) {
        const Error cause(QStringLiteral("The audio could not be converted to 16 kHz."));
        qCCritical(whisperLog, "Resample failed: %s", qUtf8Printable(cause.message));
        return failure(WhisperError::Case::transcriptionFailed, cause);
    }
    if (output.empty())
        return failure(WhisperError::Case::noAudioData);
    qCInfo(whisperLog, "Resampled %d buffers -> %d samples (%.1fs)", int(filled.size()), int(output.size()),
        double(output.size()) / kSampleRate);
    return QList<float>(output.begin(), output.end());
}

QList<AudioBuffer> trailingBuffers(const QList<AudioBuffer>& buffers, double seconds)
{
    if (buffers.isEmpty())
        return buffers;
    const double rate = buffers.front().format.sampleRate;
    // Without a usable rate, seconds cannot be turned into frames, so the whole list is kept.
    if (rate <= 0)
        return buffers;
    // Walks back from the newest buffer until enough frames are covered. For 2 seconds at 48 kHz
    // the target is 96,000 frames, which buffers of 4,800 frames reach after 20. Whole buffers are
    // taken, so the result may be somewhat longer than asked.
    const auto target = std::size_t(seconds * rate);
    std::size_t total = 0;
    qsizetype first = buffers.size();
    while (first > 0 && total < target) {
        --first;
        total += buffers.at(first).frameLength();
    }
    return buffers.mid(first);
}

float rootMeanSquare(const QList<float>& samples)
{
    if (samples.isEmpty())
        return 0.0f;
    float sum = 0.0f;
    for (float sample : samples)
        sum += sample * sample;
    return std::sqrt(sum / float(samples.size()));
}

} // namespace WhisperAudio
