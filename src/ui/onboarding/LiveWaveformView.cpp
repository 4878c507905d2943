/*
 * Draws a sine wave that moves with the clock and grows with the microphone level. A timer
 * requests repaints while the widget is shown, and each paint reads the current level and time
 * afresh, so no animation state is kept between frames. The static functions depend only on their
 * arguments and, for drawing, the theme colours.
 */
#include "ui/onboarding/LiveWaveformView.h"

#include "core/Clock.h"
#include "services/audio/AudioManager.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

LiveWaveformView::LiveWaveformView(AudioManager& audioManager, QWidget* parent)
    : QWidget(parent)
    , m_audioManager(audioManager)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_frames.setInterval(kFrameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

// A level of 0.05 would give 2 and is raised to 4; 0.5 gives 20. Level 1 gives 40, which stays
// inside the 50 points on either side of the centre line.
double LiveWaveformView::amplitude(double level)
{
    return std::max(4.0, level * 40.0);
}

double LiveWaveformView::phase(double seconds)
{
    return seconds * 4.0 * 1.5;
}

QList<QPointF> LiveWaveformView::wavePoints(QSizeF size, double level, double phase)
{
    const double w = size.width();
    const double midline = size.height() * 0.5;
    const double a = amplitude(level);
    QList<QPointF> points;
    if (w <= 0)
        return points;
    // The first sine makes two full cycles across the width and is shifted by the phase; the
    // second is 0 at both ends and 1 in the middle. With width 200, height 100, level 0.5 and
    // phase 0, x = 25 gives 50 + 20 × 1 × 0.383, about 57.7.
    const auto at = [&](double x) {
        return QPointF(
            x, midline + a * std::sin(4.0 * std::numbers::pi * x / w + phase) * std::sin(std::numbers::pi * x / w));
    };
    points.reserve(qsizetype(w / 2) + 3);
    points.append(QPointF(0, midline));
    double x = 0;
    for (; x < w; x += 2)
        points.append(at(x));
    // Steps of 2 are exact in a double, so the comparison is reliable. Width 100 ends on 100,
    // while width 101 ends on 100 with x at 102.
    if (x == w)
        points.append(at(w));
    return points;
}

void LiveWaveformView::drawWave(QPainter& painter, QSizeF size, double level, double phase)
{
    const QList<QPointF> points = wavePoints(size, level, phase);
    // Happens for a width of zero or less; front() below needs at least one point.
    if (points.isEmpty())
        return;
    QPainterPath path(points.front());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    QLinearGradient stroke(QPointF(0, 0), QPointF(size.width(), size.height()));
    stroke.setColorAt(0.0, OnboardingTheme::primary());
    stroke.setColorAt(1.0, OnboardingTheme::secondary());
    QPen pen(QBrush(stroke), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(path, pen);
    painter.restore();
}

void LiveWaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Taking the phase from the time, not from a frame count, keeps the speed the same when frames
    // are late or dropped.
    const double seconds = Clock::shared().now().toMSecsSinceEpoch() / 1000.0;
    drawWave(painter, size(), m_audioManager.audioLevel(), phase(seconds));
}

void LiveWaveformView::showEvent(QShowEvent* event)
{
    m_frames.start();
    QWidget::showEvent(event);
}

void LiveWaveformView::hideEvent(QHideEvent* event)
{
    m_frames.stop();
    QWidget::hideEvent(event);
}
