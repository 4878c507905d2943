#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

// One bar of the waveform: a capsule 2 wide and between 2 and 16 high, in the accent colour once
// played. It is painted by its strip, so this holds only its geometry.
struct WaveformBar
{
    static constexpr double kWidth = 2.0;
    float sample = 0.0f;
    bool isPlayed = false;

    // max(2, 16 × sample)
    double height() const;
};

// The peaks of the loaded clip as a strip of bars spread over the whole width, coloured up to the
// playback position; a click or drag asks for the time under the pointer. While the peaks are being
// computed it shows a spinner and ignores the pointer.
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 24;

    // The time under `x` in a strip `width` wide, the fraction held within 0…1; none while loading
    // or without a length.
    static std::optional<double> seekTime(double x, double width, double duration, bool isLoading);
    // Bar `index` of `count` is played once the position has reached its share of the clip.
    static bool isPlayed(int index, int count, double currentTime, double duration);
    // Where bar `index` of `count` starts: each bar leads its equal slot of the width, so the bar
    // under the pointer is the one a click there colours.
    static double barX(int index, int count, double width);

    explicit WaveformView(QWidget* parent = nullptr);

    void setSamples(const QList<float>& samples);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void setLoading(bool loading);
    void setOnSeek(std::function<void(double)> onSeek) { m_onSeek = std::move(onSeek); }

    const QList<float>& samples() const { return m_samples; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    bool isLoading() const { return m_loading; }
    // The bars as drawn now.
    QList<WaveformBar> bars() const;

    QSize sizeHint() const override { return { 200, kHeight }; }
    QSize minimumSizeHint() const override { return { 40, kHeight }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void seekTo(double x);
    void followSpinner();

    QList<float> m_samples;
    double m_currentTime = 0.0;
    double m_duration = 0.0;
    bool m_loading = false;
    std::function<void(double)> m_onSeek;
    QTimer* m_spinnerTimer = nullptr;
    int m_spinnerAngle = 0;
};
