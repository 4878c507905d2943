#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

class AudioManager;
class QPainter;

// A travelling wave whose height follows the microphone's input level, redrawn on every frame while
// it is shown. It is pinned to the centre line at both ends and swells in the middle; with silence it
// keeps moving at a small height.
class LiveWaveformView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 100;
    // About one frame of a 60 Hz display.
    static constexpr int kFrameIntervalMs = 16;

    explicit LiveWaveformView(AudioManager& audioManager, QWidget* parent = nullptr);

    // The wave's height in points above and below its centre line at `level`: never below 4.
    static double amplitude(double level);
    // The wave's phase at `seconds` since 1 January 1970: it travels 6 radians a second.
    static double phase(double seconds);
    // The wave's points across an area of `size`, every 2 points from x = 0, ending on x = width
    // when the steps land on it.
    static QList<QPointF> wavePoints(QSizeF size, double level, double phase);
    static void drawWave(QPainter& painter, QSizeF size, double level, double phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AudioManager& m_audioManager;
    QTimer m_frames { this };
};
