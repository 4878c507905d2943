#pragma once

#include <QRectF>
#include <array>

class QPainter;
class QPalette;

// Draws the status icon: five short bars like a level meter, which follow the microphone while
// recording and run a wave while processing, with a red dot while recording and a thin progress
// bar while a model loads or downloads.
namespace MenuBarIconRenderer {

struct VisualState
{
    enum class Kind
    {
        recording,
        processing,
        loading,
        idle,
        error,
    };

    Kind kind = Kind::idle;
    // The microphone level (recording), from 0 upward.
    float level = 0;
    // The wave's phase in radians (processing).
    double phase = 0;
    // From 0 to 1 (loading).
    double progress = 0;

    static VisualState recording(float level) { return { Kind::recording, level, 0, 0 }; }
    static VisualState processing(double phase) { return { Kind::processing, 0, phase, 0 }; }
    static VisualState loading(double progress) { return { Kind::loading, 0, 0, progress }; }
    static VisualState idle() { return { Kind::idle, 0, 0, 0 }; }
    static VisualState error() { return { Kind::error, 0, 0, 0 }; }

    bool operator==(const VisualState&) const = default;
};

// The five bar heights in points, left to right, before clamping.
std::array<double, 5> barHeights(const VisualState& state);
// The loading fraction that is drawn: at least 0.08 (also for NaN), at most 1.
double drawnProgress(double progress);

// Draws into `rect` (18 x 18 points) with `painter`; false when the painter cannot draw. The bars
// take the palette's text colour while idle or loading.
bool draw(QPainter* painter, const VisualState& state, const QRectF& rect, const QPalette& palette);

} // namespace MenuBarIconRenderer
