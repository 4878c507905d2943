/*
 * Cuts the speech out of a window of samples. The spans are widened, sorted and joined before
 * anything is copied, so overlapping margins never put the same sample into the result twice.
 */
#include "services/audio/SpeechSpan.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds to samples, halves away from zero.
qsizetype roundedSampleCount(double value)
{
    return static_cast<qsizetype>(std::round(value));
}

} // namespace

std::optional<QList<float>> extractSpeechSamples(const QList<float>& samples, const QList<SpeechSpan>& spans,
    double sampleRate, double margin, double mergeGap, double minimumDuration)
{
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (samples.isEmpty() || spans.isEmpty() || !(sampleRate > 0))
        return std::nullopt;

    const qsizetype count = samples.size();
    const qsizetype padding = std::max<qsizetype>(0, roundedSampleCount(margin * sampleRate));
    const qsizetype gap = std::max<qsizetype>(0, roundedSampleCount(mergeGap * sampleRate));
    const qsizetype minimum = std::max<qsizetype>(1, roundedSampleCount(sampleRate * minimumDuration));

    QList<SpeechSpan> widened;
    widened.reserve(spans.size());
    for (const SpeechSpan& span : spans) {
        if (!span.isValid())
            continue;
        // At 16000 Hz a margin of 0.1 s is 1600 samples: 1000 to 5000 becomes 0 to 6600, the start
        // being stopped at the window's edge.
        const SpeechSpan wide { std::clamp<qsizetype>(span.start - padding, 0, count),
            std::clamp<qsizetype>(span.end + padding, 0, count) };
        if (wide.isValid())
            widened.append(wide);
    }
    // The joining below compares each span with the last joined one alone, which is enough only in
    // order of start.
    std::stable_sort(
        widened.begin(), widened.end(), [](const SpeechSpan& a, const SpeechSpan& b) { return a.start < b.start; });

    QList<SpeechSpan> merged;
    for (const SpeechSpan& span : std::as_const(widened)) {
        // The gap is measured between spans that are already widened. The larger end is kept
        // because a span can lie wholly inside the one before it.
        if (!merged.isEmpty() && span.start <= merged.last().end + gap)
            merged.last().end = std::max(merged.last().end, span.end);
        else
            merged.append(span);
    }

    qsizetype total = 0;
    for (const SpeechSpan& span : std::as_const(merged))
        total += span.end - span.start;
    // The total includes the margins, so widening can carry a short utterance over the minimum.
    if (merged.isEmpty() || total < minimum)
        return std::nullopt;

    QList<float> speech;
    speech.reserve(total);
    for (const SpeechSpan& span : std::as_const(merged))
        speech.append(samples.sliced(span.start, span.end - span.start));
    return speech;
}
