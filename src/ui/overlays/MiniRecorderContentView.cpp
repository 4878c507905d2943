#include "ui/overlays/MiniRecorderContentView.h"

#include "services/audio/AudioManager.h"
#include "services/settings/AppState.h"
#include "ui/overlays/CaptureWaveformView.h"
#include "ui/overlays/OverlayColours.h"
#include "ui/overlays/OverlaySymbols.h"
#include "ui/overlays/TranscriptText.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

namespace {

constexpr int kTextMarginH = 14;
constexpr int kTextMarginTop = 10;
constexpr int kTextMarginBottom = 6;
constexpr double kCornerRadius = 16;

// A hairline under the transcript.
class Divider : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), OverlayColours::withAlpha(Qt::white, 0.1));
    }
};

} // namespace

RecordButton::RecordButton(Clock& clock, QWidget* parent)
    : QAbstractButton(parent)
    , m_clock(clock)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // The overlay never takes the keyboard from the application dictated into.
    setFocusPolicy(Qt::NoFocus);
}

void RecordButton::setFace(const MiniRecorderContentModel::RecordButton& face)
{
    using Face = MiniRecorderContentModel::RecordButton::Face;
    m_face = face;
    setAccessibleName(
        face.face == Face::microphone ? QStringLiteral("Start Recording") : QStringLiteral("Stop Recording"));
    if (face.face == Face::spinner && !m_spin.isActive()) {
        m_spin = m_clock.callEvery(1000 / 12, this, [this] {
            m_spinStep = (m_spinStep + 1) % 12;
            update();
        });
    } else if (face.face != Face::spinner) {
        m_spin.cancel();
    }
    update();
}

void RecordButton::paintEvent(QPaintEvent*)
{
    using Face = MiniRecorderContentModel::RecordButton::Face;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_face.red ? OverlayColours::red() : OverlayColours::green();
    painter.setPen(Qt::NoPen);
    painter.setBrush(OverlayColours::withAlpha(tint, isDown() ? 0.45 : 0.3));
    painter.drawEllipse(rect());
    const QRectF centre(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    if (m_face.face == Face::spinner) {
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(centre.adjusted(2, 2, -2, -2), -m_spinStep * 30 * 16, 270 * 16);
        return;
    }
    OverlaySymbols::paint(painter, m_face.symbol(), centre.adjusted(1.5, 1.5, -1.5, -1.5), tint);
}

MiniRecorderContentView::MiniRecorderContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
{
    const auto margin = static_cast<int>(MiniRecorderContentModel::kCardMargin);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);

    m_transcript = new QScrollArea(this);
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setWidgetResizable(true);
    m_transcript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim indicator on the dark card, as overlay scroll bars are drawn, rather than the style's
    // light trough with arrows.
    m_transcript->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 77); border-radius: 2px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    m_transcript->setFocusPolicy(Qt::NoFocus);
    m_transcript->setAutoFillBackground(false);
    m_transcript->viewport()->setAutoFillBackground(false);
    m_transcriptBlock = new QWidget(m_transcript);
    auto* texts = new QVBoxLayout(m_transcriptBlock);
    texts->setContentsMargins(kTextMarginH, kTextMarginTop, kTextMarginH, kTextMarginBottom);
    texts->setSpacing(0);
    m_text = new TranscriptText(m_transcriptBlock);
    texts->addWidget(m_text);
    texts->addStretch();
    m_transcript->setWidget(m_transcriptBlock);
    // The card shows through the text; setWidget() gives the block a background of its own.
    m_transcriptBlock->setAutoFillBackground(false);
    column->addWidget(m_transcript);
    // The newest words stay in sight: whenever the text grows, the area glides to its bottom.
    m_follow = new QPropertyAnimation(m_transcript->verticalScrollBar(), "value", this);
    m_follow->setDuration(kFollowTextMs);
    m_follow->setEasingCurve(QEasingCurve::OutCubic);
    connect(
        m_transcript->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MiniRecorderContentView::scrollToBottom);

    m_divider = new Divider(this);
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);

    // The row is 52 high under a transcript; at the panel's base height (52, card margins included)
    // it gives up part of its vertical margins rather than being cut off.
    auto* controls = new QWidget(this);
    controls->setMaximumHeight(static_cast<int>(MiniRecorderContentModel::kControlsBarHeight));
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);
    m_waveform = new CaptureWaveformView(WaveformStyle::miniRecorder(), m_deps.audio, m_deps.appState, controls);
    row->addWidget(m_waveform, 0, Qt::AlignVCenter);
    row->addStretch();
    m_elapsed = new QLabel(controls);
    m_elapsed->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    mono.setWeight(QFont::Medium);
    m_elapsed->setFont(mono);
    QPalette elapsedPalette = m_elapsed->palette();
    elapsedPalette.setColor(QPalette::WindowText, OverlayColours::withAlpha(Qt::white, 0.7));
    m_elapsed->setPalette(elapsedPalette);
    row->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    m_button = new RecordButton(m_deps.clock, controls);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    column->addWidget(controls);
    connect(m_button, &QAbstractButton::clicked, this, &MiniRecorderContentView::recordButtonClicked);

    m_clearFade = new QVariantAnimation(this);
    m_clearFade->setStartValue(1.0);
    m_clearFade->setEndValue(0.0);
    m_clearFade->setDuration(kClearFadeMs);
    m_clearFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_clearFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& opacity) {
        if (m_transcriptFade)
            m_transcriptFade->setOpacity(opacity.toDouble());
        if (m_dividerFade)
            m_dividerFade->setOpacity(opacity.toDouble());
    });
    // Only a fade that ran its course empties the transcript; a stopped one never reaches here.
    connect(m_clearFade, &QVariantAnimation::finished, this, [this] {
        stopClearFade();
        showTexts();
    });

    connect(&m_deps.model, &MiniRecorderContentModel::textsChanged, this, &MiniRecorderContentView::followTexts);
    connect(&m_deps.model, &MiniRecorderContentModel::heightRequested, this, &MiniRecorderContentView::heightRequested);
    connect(&m_deps.model, &MiniRecorderContentModel::recordingStateChanged, this, &MiniRecorderContentView::showState);
    connect(&m_deps.audio, &AudioManager::recordingDurationChanged, this, &MiniRecorderContentView::showElapsed);
    showTexts();
    showState();
}

void MiniRecorderContentView::followTexts(MiniRecorderContentModel::TextChange change)
{
    // The old take's text fades where it stands before the area goes; a hidden card has nothing to
    // fade and is emptied at once.
    if (change == MiniRecorderContentModel::TextChange::clearedAfterIdle && m_transcript->isVisible()) {
        fadeOutTranscript();
        return;
    }
    stopClearFade();
    showTexts();
}

void MiniRecorderContentView::showTexts()
{
    const MiniRecorderContentModel& model = m_deps.model;
    m_text->setTexts(model.liveText(), model.pendingText());
    const bool hasTranscript = model.hasTranscript();
    m_transcript->setVisible(hasTranscript);
    m_divider->setVisible(hasTranscript);
    if (!hasTranscript)
        return;
    m_deps.model.reportTextHeight(measureTranscript());
    m_transcript->setFixedHeight(static_cast<int>(std::ceil(model.transcriptAreaHeight())));
    // Decided by our own measure: the scroll area's guess from the labels' preferred widths shows a
    // bar for text that fits.
    m_transcript->setVerticalScrollBarPolicy(model.textContentHeight() > MiniRecorderContentModel::kTranscriptMaxHeight
            ? Qt::ScrollBarAlwaysOn
            : Qt::ScrollBarAlwaysOff);
    scrollToBottom();
}

void MiniRecorderContentView::scrollToBottom()
{
    QScrollBar* bar = m_transcript->verticalScrollBar();
    const int bottom = bar->maximum();
    if (m_follow->state() == QAbstractAnimation::Running && m_follow->endValue().toInt() == bottom)
        return;
    // A change mid-glide sets off again from where the area stands, towards the new bottom.
    m_follow->stop();
    if (bar->value() == bottom)
        return;
    m_follow->setStartValue(bar->value());
    m_follow->setEndValue(bottom);
    m_follow->start();
}

void MiniRecorderContentView::fadeOutTranscript()
{
    if (m_clearFade->state() != QAbstractAnimation::Stopped)
        return;
    m_follow->stop();
    m_transcriptFade = new QGraphicsOpacityEffect(m_transcript);
    m_dividerFade = new QGraphicsOpacityEffect(m_divider);
    m_transcript->setGraphicsEffect(m_transcriptFade);
    m_divider->setGraphicsEffect(m_dividerFade);
    m_clearFade->start();
}

void MiniRecorderContentView::stopClearFade()
{
    m_clearFade->stop();
    if (m_transcriptFade) {
        // The widgets own their effects and delete them when they are replaced.
        m_transcript->setGraphicsEffect(nullptr);
        m_divider->setGraphicsEffect(nullptr);
        m_transcriptFade = nullptr;
        m_dividerFade = nullptr;
    }
}

double MiniRecorderContentView::transcriptOpacity() const
{
    return m_transcriptFade ? m_transcriptFade->opacity() : 1.0;
}

double MiniRecorderContentView::measureTranscript() const
{
    // Measured at the width the text is shown at, so the layout made here is the one painted; a
    // transcript just appearing takes the card's inner width (a scroll bar comes only beyond the
    // area's limit, where the exact figure no longer matters).
    const int cardWidth = width() > 0 ? width() - 2 * static_cast<int>(MiniRecorderContentModel::kCardMargin) : 352;
    const int textWidth = m_transcript->isVisible() ? m_text->width() : cardWidth - 2 * kTextMarginH;
    return kTextMarginTop + kTextMarginBottom + m_text->heightForWidth(textWidth);
}

void MiniRecorderContentView::showState()
{
    // A take starting while the old text fades shows the card as it now is, fully drawn, rather
    // than fading it under the new take.
    if (m_clearFade->state() != QAbstractAnimation::Stopped
        && !m_deps.model.recordingState().is(RecordingState::Case::idle)) {
        stopClearFade();
        showTexts();
    }
    m_button->setFace(m_deps.model.recordButton());
    m_elapsed->setVisible(m_deps.model.showsElapsedTime());
    showElapsed();
}

void MiniRecorderContentView::showElapsed()
{
    if (m_elapsed->isVisibleTo(this))
        m_elapsed->setText(MiniRecorderContentModel::formatElapsed(m_deps.audio.recordingDuration()));
}

void MiniRecorderContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_shownOnce, true))
        emit heightRequested(MiniRecorderContentModel::initialHeight());
}

void MiniRecorderContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double margin = MiniRecorderContentModel::kCardMargin;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(margin, margin, -margin, -margin), kCornerRadius, kCornerRadius);
    painter.fillPath(card, OverlayColours::withAlpha(Qt::black, 0.85));
    painter.setPen(QPen(OverlayColours::withAlpha(Qt::white, 0.12), 0.5));
    painter.drawPath(card);
}
