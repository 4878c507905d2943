/*
 * Converts a block of device samples into 32-bit float lists, one per channel.
 * normalizeCapturedBuffer() checks the block's size and picks the sample type; spreadSamples()
 * then finds each sample and scales it to the range from -1 to 1, leaving float values as they
 * are.
 */
#include "platform/AudioInput.h"

#include <cstring>

int CaptureFormat::bytesPerSample() const
{
    switch (sampleType) {
    case SampleType::unsignedInt8:
        return 1;
    case SampleType::int16:
        return 2;
    case SampleType::int32:
    case SampleType::float32:
        return 4;
    }
    return 4;
}

namespace {

template <typename T> float sampleToFloat(T value);
template <> float sampleToFloat(quint8 value)
{
    // Unsigned samples have their silence at 128: 0 gives -1, 128 gives 0 and 255 gives about
    // 0.992.
    return (static_cast<float>(value) - 128.0f) / 128.0f;
}
template <> float sampleToFloat(qint16 value)
{
    return static_cast<float>(value) / 32768.0f;
}
template <> float sampleToFloat(qint32 value)
{
    // A double holds every 32-bit integer exactly, so rounding happens only in the final step to
    // float.
    return static_cast<float>(static_cast<double>(value) / 2147483648.0);
}
template <> float sampleToFloat(float value)
{
    return value;
}

template <typename T> void spreadSamples(const CapturedBuffer& in, AudioBuffer& out)
{
    const int channels = in.format.channelCount;
    const auto frames = static_cast<std::size_t>(in.frameLength);
    const char* bytes = in.data.constData();
    for (int c = 0; c < channels; ++c) {
        float* target = out.channels[c].data();
        for (std::size_t i = 0; i < frames; ++i) {
            // For channel 1 of 2, frame 10 of 480: interleaved gives 10 * 2 + 1 = 21, planar gives
            // 480 + 10 = 490.
            const std::size_t index = in.format.interleaved ? i * channels + c : c * frames + i;
            T value;
            // Copied rather than cast, because the byte array need not be aligned for T.
            std::memcpy(&value, bytes + index * sizeof(T), sizeof(T));
            target[i] = sampleToFloat(value);
        }
    }
}

} // namespace

std::optional<AudioBuffer> normalizeCapturedBuffer(const CapturedBuffer& buffer)
{
    const CaptureFormat& format = buffer.format;
    // Two channels of 480 int16 frames need 1920 bytes; surplus bytes are ignored.
    if (format.channelCount < 0 || buffer.frameLength < 0
        || buffer.data.size() < buffer.frameLength * format.channelCount * format.bytesPerSample())
        return std::nullopt;
    AudioBuffer out;
    out.format = { format.sampleRate, format.channelCount };
    // The lists get their full length now because spreadSamples() writes by index.
    out.channels.assign(format.channelCount, std::vector<float>(static_cast<std::size_t>(buffer.frameLength)));
    switch (format.sampleType) {
    case CaptureFormat::SampleType::unsignedInt8:
        spreadSamples<quint8>(buffer, out);
        break;
    case CaptureFormat::SampleType::int16:
        spreadSamples<qint16>(buffer, out);
        break;
    case CaptureFormat::SampleType::int32:
        spreadSamples<qint32>(buffer, out);
        break;
    case CaptureFormat::SampleType::float32:
        spreadSamples<float>(buffer, out);
        break;
    }
    return out;
}
