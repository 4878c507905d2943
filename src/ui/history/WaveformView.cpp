/*
 * Draws a clip's samples as bars and turns pointer positions into playback times. The setters
 * store a value and ask for a repaint when it differs from the old one; painting then works out
 * the played bars from position and length. A seek goes to the callback and leaves the view's own
 * position alone, so the colours move once setCurrentTime is called. While loading, an arc turned
 * by a timer replaces the bars and seeks are dropped.
 */
#include "ui/history/WaveformView.h"

#include "ui/common/ViewStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int kSpinnerStepMs = 80;
constexpr double kSpinnerSide = 14.0;
} // namespace

// A sample of 0.5 gives 8; one of 0.05 would give 0.8 and is raised to 2, so near silence still
// shows.
double WaveformBar::height() const
{
    return std::max(2.0, 16.0 * double(sample));
}

std::optional<double> WaveformView::seekTime(double x, double width, double duration, bool isLoading)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (isLoading || !(duration > 0.0) || !(width > 0.0))
        return std::nullopt;
    // With x at 50, a width of 200 and 60 seconds, the result is 15; a drag past either edge gives
    // 0 or the full length.
    return duration * std::clamp(x / width, 0.0, 1.0);
}

bool WaveformView::isPlayed(int index, int count, double currentTime, double duration)
{
    if (count <= 0)
        return false;
    // The floor of 0.01 avoids a division by zero. With 4 bars and 4 of 8 seconds, progress is 0.5
    // and bars 0 to 2 count as played.
    const double progress = currentTime / std::max(duration, 0.01);
    return progress >= double(index) / double(count);
}

double WaveformView::barX(int index, int count, double width)
{
    return count > 0 ? width * double(index) / double(count) : 0.0;
}

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(kSpinnerStepMs);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms each make a turn in just under a second.
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });
}

void WaveformView::setSamples(const QList<float>& samples)
{
    if (m_samples == samples)
        return;
    m_samples = samples;
    update();
}

void WaveformView::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    update();
}

void WaveformView::setDuration(double seconds)
{
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    update();
}

void WaveformView::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    followSpinner();
    update();
}

QList<WaveformBar> WaveformView::bars() const
{
    QList<WaveformBar> bars;
    if (m_loading)
        return bars;
    const int count = int(m_samples.size());
    bars.reserve(count);
    for (int i = 0; i < count; ++i)
        bars.append({ m_samples[i], isPlayed(i, count, m_currentTime, m_duration) });
    return bars;
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    if (m_loading) {
        const QRectF area((width() - kSpinnerSide) / 2.0, (height() - kSpinnerSide) / 2.0, kSpinnerSide, kSpinnerSide);
        painter.setPen(QPen(ViewStyle::secondaryLabel(colours), 2.0, Qt::SolidLine, Qt::RoundCap));
        // Qt counts these angles in sixteenths of a degree, anticlockwise when positive, so the
        // minus sign turns the arc clockwise.
        painter.drawArc(area, -m_spinnerAngle * 16, 270 * 16);
        return;
    }
    const QList<WaveformBar> shown = bars();
    const QColor played = ViewStyle::accent(colours);
    const QColor unplayed = ViewStyle::withAlpha(ViewStyle::secondaryLabel(colours), 0.3);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < shown.size(); ++i) {
        const double barHeight = shown[i].height();
        const QRectF bar(
            barX(i, int(shown.size()), width()), (height() - barHeight) / 2.0, WaveformBar::kWidth, barHeight);
        painter.setBrush(shown[i].isPlayed ? played : unplayed);
        painter.drawRoundedRect(bar, WaveformBar::kWidth / 2.0, WaveformBar::kWidth / 2.0);
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        seekTo(event->position().x());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries no button of its own, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

void WaveformView::seekTo(double x)
{
    const std::optional<double> time = seekTime(x, width(), m_duration, m_loading);
    if (time && m_onSeek)
        m_onSeek(*time);
}

void WaveformView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The loading flag is kept, which lets showEvent resume the spinner.
    m_spinnerTimer->stop();
}

void WaveformView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followSpinner();
}

void WaveformView::followSpinner()
{
    if (m_loading && isVisible())
        m_spinnerTimer->start();
    else
        m_spinnerTimer->stop();
}
