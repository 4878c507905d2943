#pragma once

#include "core/RecordingState.h"

#include <QColor>
#include <QList>
#include <QSizeF>

// The sizes of one level-bar strip.
struct WaveformStyle
{
    int barCount = 20;
    double barWidth = 3;
    double barSpacing = 1.5;
    double maxHeight = 20;

    // The mini recorder's controls row.
    static WaveformStyle miniRecorder() { return { 20, 3, 1.5, 20 }; }
    // The slim recording indicator.
    static WaveformStyle indicator() { return { 14, 2, 1, 14 }; }

    QSizeF size() const { return { barCount * barWidth + (barCount - 1) * barSpacing, maxHeight }; }
};

// What the level bars show: the recent input levels of a take, newest at the right, and their colours.
class WaveformModel
{
public:
    // The bars' colouring: voice heard, recording in silence, or no take running.
    enum class Tone
    {
        speech,
        quiet,
        idle
    };
    struct Gradient
    {
        QColor bottom;
        QColor top;
    };

    // The lowest a bar ever is, so that a silent strip still reads as bars.
    static constexpr double kMinimumBarHeight = 2;
    // Quieter levels are drawn as this one, so speech pauses keep a visible floor.
    static constexpr double kLevelFloor = 0.08;

    explicit WaveformModel(WaveformStyle style = WaveformStyle::miniRecorder());

    const WaveformStyle& style() const { return m_style; }
    const QList<double>& levelHistory() const { return m_levels; }
    bool isRecording() const { return m_recording; }

    // Entering recording starts a fresh history; every other state keeps it but draws flat bars.
    void setRecordingState(const RecordingState& state);
    void setSpeechDetected(bool detected) { m_speechDetected = detected; }
    // Adds one input level (RMS) while recording; false when the level was ignored.
    bool appendLevel(float level);

    double barHeight(int index) const;
    Tone tone() const;
    static Gradient gradient(Tone tone);
    // An RMS level mapped onto 0..1: the capture's levels of ordinary speech lie below 0.05.
    static float normalisedLevel(float level);

private:
    WaveformStyle m_style;
    QList<double> m_levels;
    bool m_recording = false;
    bool m_speechDetected = false;
};
