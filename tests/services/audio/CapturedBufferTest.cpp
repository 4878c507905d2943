/*
 * Feeds raw device blocks to normalizeCapturedBuffer and checks the float planes that come back,
 * one vector per channel. bytesOf turns typed sample values into block bytes. One test runs the
 * same two stereo frames through a table of sample types and layouts, the other covers a block
 * with too few bytes and one with no frames.
 */
#include "platform/AudioInput.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Copies the values in the machine's own byte order, so four qint16 give 8 bytes. memcpy
// overwrites the whole array, which is why it can start uninitialized.
template <typename T> QByteArray bytesOf(std::initializer_list<T> values)
{
    QByteArray bytes(static_cast<int>(values.size() * sizeof(T)), Qt::Uninitialized);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// Two frames of two channels: left goes up, right goes down, in every sample type the devices use.
TEST(CapturedBufferTest, everyDeviceFormatBecomesFloatPlanes)
{
    using Type = CaptureFormat::SampleType;
    struct Case
    {
        const char* name;
        CaptureFormat format;
        QByteArray data;
    };
    const std::vector<float> left { -1.0f, 0.5f };
    const std::vector<float> right { 0.5f, -1.0f };
    // Unsigned bytes are centred on 128, so 0 gives -128/128 = -1.0 and 192 gives 64/128 = 0.5.
    // Signed types divide by their negative limit: 16384/32768 and 2^30/2^31 are both 0.5. These
    // values are exact in float, so the planes can be compared with plain equality.
    const Case cases[] = {
        { "u8 interleaved", { 48000, 2, Type::unsignedInt8, true }, bytesOf<quint8>({ 0, 192, 192, 0 }) },
        { "s16 interleaved", { 48000, 2, Type::int16, true }, bytesOf<qint16>({ -32768, 16384, 16384, -32768 }) },
        { "s32 interleaved", { 48000, 2, Type::int32, true },
            bytesOf<qint32>({ INT32_MIN, 1 << 30, 1 << 30, INT32_MIN }) },
        { "float interleaved", { 48000, 2, Type::float32, true }, bytesOf<float>({ -1.0f, 0.5f, 0.5f, -1.0f }) },
        { "float planes", { 48000, 2, Type::float32, false }, bytesOf<float>({ -1.0f, 0.5f, 0.5f, -1.0f }) },
        { "s16 planes", { 48000, 2, Type::int16, false }, bytesOf<qint16>({ -32768, 16384, 16384, -32768 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AudioBuffer> buffer = normalizeCapturedBuffer({ c.format, c.data, 2 });
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->format, (AudioFormat { 48000.0, 2 }));
        ASSERT_EQ(buffer->channels.size(), 2u);
        EXPECT_EQ(buffer->channels[0], left);
        EXPECT_EQ(buffer->channels[1], right);
    }
}

TEST(CapturedBufferTest, shortDataIsDroppedAndEmptyBlocksStayEmpty)
{
    const CaptureFormat stereo16 { 44100, 2, CaptureFormat::SampleType::int16, true };
    // Two stereo 16-bit frames need 2 * 2 * 2 = 8 bytes. With 7 the whole block is refused, not
    // cut down to the one frame that is complete.
    EXPECT_FALSE(normalizeCapturedBuffer({ stereo16, QByteArray(7, '\0'), 2 }));
    const std::optional<AudioBuffer> empty = normalizeCapturedBuffer({ stereo16, QByteArray(), 0 });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->channels.size(), 2u);
    EXPECT_EQ(empty->frameLength(), 0u);
}

} // namespace
