#include "services/audio/SpeechSpan.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

// 0, 1, 2, … so every returned sample names its index in the window.
QList<float> indexWindow(qsizetype count)
{
    QList<float> samples(count);
    std::iota(samples.begin(), samples.end(), 0.0f);
    return samples;
}

QList<float> indices(qsizetype from, qsizetype to)
{
    QList<float> range(to - from);
    std::iota(range.begin(), range.end(), static_cast<float>(from));
    return range;
}

// The settings a decode window uses: 16 kHz, 50 ms margin, no merge gap, at least half a second.
std::optional<QList<float>> decodeWindowSpeech(const QList<float>& window, const QList<SpeechSpan>& spans)
{
    return extractSpeechSamples(window, spans, 16000, 0.05, 0, 0.5);
}

} // namespace

TEST(SpeechSpanTest, SpanIsWidenedByTheMarginAndKeptInsideTheWindow)
{
    const QList<float> window = indexWindow(48000);
    EXPECT_EQ(decodeWindowSpeech(window, { { 16000, 24000 } }), indices(15200, 24800));
    EXPECT_EQ(decodeWindowSpeech(window, { { 0, 9000 } }), indices(0, 9800));
    EXPECT_EQ(decodeWindowSpeech(window, { { 39500, 48000 } }), indices(38700, 48000));
    // Spans beyond the window are clamped to it.
    EXPECT_EQ(decodeWindowSpeech(window, { { -500, 8000 } }), indices(0, 8800));
}

TEST(SpeechSpanTest, TooLittleSpeechGivesNothing)
{
    const QList<float> window = indexWindow(48000);
    // 7000 samples widen to 8600, enough; 6000 widen to 7600, below the 8000 needed.
    EXPECT_EQ(decodeWindowSpeech(window, { { 20000, 27000 } }), indices(19200, 27800));
    EXPECT_EQ(decodeWindowSpeech(window, { { 20000, 26000 } }), std::nullopt);

    EXPECT_EQ(decodeWindowSpeech({}, { { 0, 10 } }), std::nullopt);
    EXPECT_EQ(decodeWindowSpeech(window, {}), std::nullopt);
    EXPECT_EQ(decodeWindowSpeech(window, { { 30000, 20000 }, { 5000, 5000 } }), std::nullopt);
    EXPECT_EQ(extractSpeechSamples(window, { { 0, 48000 } }, 0, 0.05, 0, 0.5), std::nullopt);
    EXPECT_EQ(extractSpeechSamples(window, { { 0, 48000 } }, -16000, 0.05, 0, 0.5), std::nullopt);
    // Invalid spans are skipped among valid ones.
    EXPECT_EQ(decodeWindowSpeech(window, { { 9000, 100 }, { 16000, 24000 } }), indices(15200, 24800));
}

TEST(SpeechSpanTest, TouchingOverlappingAndNestedSpansAreJoined)
{
    const QList<float> window = indexWindow(20000);
    const auto plain = [&window](const QList<SpeechSpan>& spans, double gap = 0) {
        return extractSpeechSamples(window, spans, 1000, 0, gap, 0.001);
    };
    EXPECT_EQ(plain({ { 500, 1000 }, { 1000, 1500 } }), indices(500, 1500));
    EXPECT_EQ(plain({ { 500, 1000 }, { 1001, 1500 } }), indices(500, 1000) + indices(1001, 1500));
    // Out of order, overlapping and nested: no sample twice, in window order.
    EXPECT_EQ(
        plain({ { 3000, 4000 }, { 100, 600 }, { 3200, 3500 }, { 500, 900 } }), indices(100, 900) + indices(3000, 4000));
    // A gap of 0.01 s (10 samples at this rate) bridges what lies between.
    EXPECT_EQ(plain({ { 500, 1000 }, { 1010, 1500 } }, 0.01), indices(500, 1500));
    EXPECT_EQ(plain({ { 500, 1000 }, { 1011, 1500 } }, 0.01), indices(500, 1000) + indices(1011, 1500));
    // Margins that make neighbours overlap merge them too.
    EXPECT_EQ(
        extractSpeechSamples(window, { { 1000, 2000 }, { 2100, 3000 } }, 1000, 0.05, 0, 0.001), indices(950, 3050));
}
