/*
 * Keeps the latest levels of a take and derives the bars' heights and colours from them. Levels
 * enter through appendLevel() and only while setRecordingState() has recording switched on;
 * barHeight() and tone() depend on the same flag.
 */
#include "ui/overlays/WaveformModel.h"

#include "ui/overlays/OverlayColours.h"

#include <algorithm>
#include <cmath>

WaveformModel::WaveformModel(WaveformStyle style)
    : m_style(style)
{ }

void WaveformModel::setRecordingState(const RecordingState& state)
{
    const bool recording = state.is(RecordingState::Case::recording);
    // Only the step into recording clears the levels; a repeated recording state in mid-take keeps
    // them.
    if (recording && !m_recording)
        m_levels.clear();
    m_recording = recording;
}

float WaveformModel::normalisedLevel(float level)
{
    // A level of 0.0255 gives 0.5; 0.0005 and below give 0, and levels above 0.0505 are capped at
    // 1.
    const float n = (level - 0.0005f) / 0.05f;
    // A level that is not a number counts as silence.
    if (!(n > 0.0f))
        return 0.0f;
    return std::min(n, 1.0f);
}

bool WaveformModel::appendLevel(float level)
{
    if (!m_recording)
        return false;
    m_levels.append(normalisedLevel(level));
    if (m_levels.size() > m_style.barCount)
        m_levels.remove(0, m_levels.size() - m_style.barCount);
    return true;
}

double WaveformModel::barHeight(int index) const
{
    if (!m_recording || m_levels.isEmpty())
        return kMinimumBarHeight;
    // Aligns the levels to the right: with 20 bars and 5 levels, bar 19 shows the newest, bar 15
    // the oldest, and bar 14 gives -1 and stays flat.
    const qsizetype at = index + m_levels.size() - m_style.barCount;
    if (at < 0 || at >= m_levels.size())
        return kMinimumBarHeight;
    const double level = std::max(m_levels.at(at), kLevelFloor);
    // With a maxHeight of 20, a level of 0.5 gives 10, while the floor of 0.08 gives 1.6 and is
    // raised to 2.
    return std::max(level * m_style.maxHeight, kMinimumBarHeight);
}

WaveformModel::Tone WaveformModel::tone() const
{
    if (!m_recording)
        return Tone::idle;
    return m_speechDetected ? Tone::speech : Tone::quiet;
}

WaveformModel::Gradient WaveformModel::gradient(Tone tone)
{
    using namespace OverlayColours;
    switch (tone) {
    case Tone::speech:
        return { withAlpha(green(), 0.9), withAlpha(green(), 0.5) };
    case Tone::quiet:
        return { withAlpha(Qt::white, 0.5), withAlpha(Qt::white, 0.2) };
    case Tone::idle:
        break;
    }
    return { withAlpha(gray(), 0.3), withAlpha(gray(), 0.15) };
}
