#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <array>

class QPainter;

// The slowly drifting glow behind the first-run flow: a cyan glow at the upper left, a violet one at
// the right and a teal one along the bottom, each wandering a few percent of the size and breathing
// by 6 % in radius. Redrawn at most 30 times a second, and only while shown.
class AuroraBackgroundView : public QWidget
{
    Q_OBJECT
public:
    // At most 30 frames a second.
    static constexpr int kFrameIntervalMs = 34;

    // One glow: a circle filled with a radial fade from `color` at its centre to transparent at its edge.
    struct Glow
    {
        QColor color;
        QPointF centre;
        qreal radius = 0;
    };

    explicit AuroraBackgroundView(double intensity = 1.0, QWidget* parent = nullptr);

    double intensity() const { return m_intensity; }

    // The three glows, in painting order, over an area of `size` at `seconds` since 1 January 2001;
    // `intensity` multiplies their opacity.
    static std::array<Glow, 3> glows(QSizeF size, double seconds, double intensity);
    static void drawAurora(QPainter& painter, QSizeF size, double seconds, double intensity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_intensity;
    QTimer m_frames { this };
};
