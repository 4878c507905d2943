#include "ui/overlays/CaptureWaveformView.h"

#include "services/audio/AudioManager.h"
#include "services/settings/AppState.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

CaptureWaveformView::CaptureWaveformView(WaveformStyle style, AudioManager& audio, AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_model(style)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_model.setRecordingState(appState.recordingState());
    m_model.setSpeechDetected(audio.isSpeechDetected());
    connect(&appState, &AppState::recordingStateChanged, this, [this](const RecordingState& state) {
        m_model.setRecordingState(state);
        update();
    });
    connect(&audio, &AudioManager::audioLevelChanged, this, [this, &audio] {
        if (m_model.appendLevel(audio.audioLevel()))
            update();
    });
    connect(&audio, &AudioManager::speechDecisionChanged, this, [this, &audio] {
        m_model.setSpeechDetected(audio.isSpeechDetected());
        update();
    });
}

QSize CaptureWaveformView::sizeHint() const
{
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
        const double barHeight = m_model.barHeight(bar);
        const QRectF box(bar * (style.barWidth + style.barSpacing), middle - barHeight / 2, style.barWidth, barHeight);
        QLinearGradient fill(box.bottomLeft(), box.topLeft());
        fill.setColorAt(0, colours.bottom);
        fill.setColorAt(1, colours.top);
        QPainterPath path;
        path.addRoundedRect(box, 1, 1);
        painter.fillPath(path, fill);
    }
}
