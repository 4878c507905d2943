/*
 * Paints the waveform bars and slides them between levels. Signals from the audio manager and the
 * application state feed the model, which decides heights and tone; a new level can also start an
 * animation that repaints on each tick. m_from holds the starting heights for that animation, and
 * shownBarHeight() mixes them with the model's heights, both for painting and as the start of the
 * next slide.
 */
#include "ui/overlays/CaptureWaveformView.h"

#include "services/audio/AudioManager.h"
#include "services/settings/AppState.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

CaptureWaveformView::CaptureWaveformView(WaveformStyle style, AudioManager& audio, AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_model(style)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_levelAnimation = new QVariantAnimation(this);
    m_levelAnimation->setStartValue(0.0);
    m_levelAnimation->setEndValue(1.0);
    m_levelAnimation->setDuration(kLevelChangeMs);
    connect(m_levelAnimation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_levelAnimation, &QVariantAnimation::finished, this, [this] { m_from.clear(); });

    m_model.setRecordingState(appState.recordingState());
    m_model.setSpeechDetected(audio.isSpeechDetected());
    // Leaving or entering a take redraws the bars at once; only the levels of a take slide.
    connect(&appState, &AppState::recordingStateChanged, this, [this](const RecordingState& state) {
        m_levelAnimation->stop();
        m_from.clear();
        m_model.setRecordingState(state);
        update();
    });
    connect(&audio, &AudioManager::audioLevelChanged, this, [this, &audio] {
        // The drawn heights are read before appendLevel() changes the targets they are mixed with.
        QList<double> shown;
        shown.reserve(m_model.style().barCount);
        for (int bar = 0; bar < m_model.style().barCount; ++bar)
            shown.append(shownBarHeight(bar));
        // Where appendLevel() returns false, no slide starts and a running one goes on.
        if (m_model.appendLevel(audio.audioLevel()))
            animateFrom(std::move(shown));
    });
    connect(&audio, &AudioManager::speechDecisionChanged, this, [this, &audio] {
        m_model.setSpeechDetected(audio.isSpeechDetected());
        update();
    });
}

void CaptureWaveformView::animateFrom(QList<double> shown)
{
    // A level arriving mid-slide starts the next slide from where the bars are drawn now, so no bar
    // jumps; the levels come faster than the slide lasts while the capture is busy.
    m_from = std::move(shown);
    // Stopping mid-slide emits no finished(), so the m_from set above is kept; without the stop,
    // start() would do nothing on a running animation.
    m_levelAnimation->stop();
    m_levelAnimation->start();
    update();
}

double CaptureWaveformView::shownBarHeight(int index) const
{
    const double target = m_model.barHeight(index);
    if (m_from.isEmpty() || index < 0 || index >= m_from.size())
        return target;
    const double progress = m_levelAnimation->currentValue().toDouble();
    // A bar going from 4 to 12 is drawn at 6 when progress is 0.25.
    return m_from.at(index) + (target - m_from.at(index)) * progress;
}

QSize CaptureWaveformView::sizeHint() const
{
    // toSize() rounds to the nearest pixel, so the extra column makes up for a fraction rounded
    // away.
    return m_model.style().size().toSize() + QSize(1, 0);
}

void CaptureWaveformView::paintEvent(QPaintEvent*)
{
    const WaveformStyle& style = m_model.style();
    const WaveformModel::Gradient colours = WaveformModel::gradient(m_model.tone());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double middle = height() / 2.0;
    for (int bar = 0; bar < style.barCount; ++bar) {
        const double barHeight = shownBarHeight(bar);
        const QRectF box(bar * (style.barWidth + style.barSpacing), middle - barHeight / 2, style.barWidth, barHeight);
        // The gradient runs over the bar's own height, so a short bar shows both colours too.
        QLinearGradient fill(box.bottomLeft(), box.topLeft());
        fill.setColorAt(0, colours.bottom);
        fill.setColorAt(1, colours.top);
        QPainterPath path;
        path.addRoundedRect(box, 1, 1);
        painter.fillPath(path, fill);
    }
}
