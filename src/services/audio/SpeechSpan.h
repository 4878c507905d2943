#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

// Where speech lies inside a window of samples, in sample indices of that window (never seconds):
// `start` is the first sample, `end` one past the last.
struct SpeechSpan
{
    qsizetype start = 0;
    qsizetype end = 0;

    bool isValid() const { return start < end; }
    bool operator==(const SpeechSpan&) const = default;
};

// The speech of a window: every valid span widened by `margin` seconds on both sides (kept inside the
// window), spans closer than `mergeGap` seconds joined, and the samples of the joined spans in order.
// Absent when the window, the spans or the rate give nothing, or when less than `minimumDuration`
// seconds of samples remain.
std::optional<QList<float>> extractSpeechSamples(const QList<float>& samples, const QList<SpeechSpan>& spans,
    double sampleRate, double margin, double mergeGap, double minimumDuration);
