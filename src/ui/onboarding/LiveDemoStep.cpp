/*
 * Shows a trial recording with its transcript, driven by LiveDemoStepModel. The record button
 * toggles the model, the model emits changed(), and refresh() sets texts, colours and visibility
 * from it. The audio level takes a shorter way, straight from AudioManager to the button, as it
 * only affects the ring. Colours taken from the palette are copies, so a theme change has to apply
 * them again. Hiding the step itself makes the model leave the take.
 */
#include "ui/onboarding/LiveDemoStep.h"

#include "services/audio/AudioManager.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HeaderIconChip.h"
#include "ui/onboarding/LiveWaveformView.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The rounded field the transcript sits in; its border is stronger while a take runs.
class ResultField : public QWidget
{
public:
    using QWidget::QWidget;
    void setRecording(bool recording)
    {
        m_recording = recording;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The uneven inset leaves room for the shadow, which is shifted 2 points down: 2 points
        // above the box and 6 below. The layout placed on this field uses the same 2 and 6 as its
        // vertical margins, so the two should change together.
        const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -6);
        OnboardingTheme::paintShadow(painter, box, 12, QColor(0, 0, 0, 13), 6, QPointF(0, 2));
        const qreal width = m_recording ? 1.8 : 1.0;
        const QColor border = OnboardingTheme::withOpacity(OnboardingTheme::primary(), m_recording ? 0.7 : 0.12);
        painter.setBrush(palette().color(QPalette::Base));
        painter.setPen(QPen(border, width));
        // Insetting by half the pen's width keeps the outer edge in place when the border grows
        // from 1 to 1.8 points as a take starts.
        painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), 12, 12);
    }

private:
    bool m_recording = false;
};

QColor secondaryText(const QWidget* widget)
{
    return ViewStyle::secondaryLabel(widget->palette());
}

} // namespace

LiveDemoMicrophoneButton::LiveDemoMicrophoneButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the button be reached with Tab as well as by a click.
    setFocusPolicy(Qt::StrongFocus);
}

void LiveDemoMicrophoneButton::setRecording(bool recording)
{
    m_recording = recording;
    // The button shows a symbol and no text, so this name is what assistive tools have to tell its
    // two states apart. It is first set by the refresh() at the end of the step's constructor.
    setAccessibleName(recording ? tr("Stop recording") : tr("Record"));
    update();
}

void LiveDemoMicrophoneButton::setLevel(float level)
{
    m_level = level;
    // The level only shows in the ring, which is drawn while recording. At other times it is
    // stored without a repaint.
    if (m_recording)
        update();
}

void LiveDemoMicrophoneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the circle and the symbol are dimmed alike.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QPointF centre = QRectF(rect()).center();
    const QRectF circle(centre.x() - kDiameter / 2.0, centre.y() - kDiameter / 2.0, kDiameter, kDiameter);
    const QColor red = ViewStyle::systemRed();
    const QColor top = m_recording ? red : OnboardingTheme::primary();
    const QColor bottom = m_recording ? OnboardingTheme::withOpacity(red, 0.7) : OnboardingTheme::secondary();
    OnboardingTheme::paintShadow(
        painter, circle, kDiameter / 2.0, OnboardingTheme::withOpacity(top, 0.4), 10, QPointF(0, 5));
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    if (m_recording) {
        // The ring's diameter follows the level: 68 points in silence, 85 at 0.5 and 102 at 1. The
        // clamp keeps a level outside 0 to 1 from shrinking the ring or growing it further.
        const qreal side = 68 * (1 + std::clamp(m_level, 0.0f, 1.0f) * 0.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(OnboardingTheme::withOpacity(red, 0.6), 2));
        painter.drawEllipse(centre, side / 2, side / 2);
    }
    const int iconSide = 28;
    // The pixmap is drawn from its full pixel rectangle into 28 points, so its own resolution does
    // not change the size on screen.
    const QPixmap icon = ViewStyle::symbolPixmap(this, m_recording ? "stop.fill" : "mic.fill", iconSide, Qt::white);
    painter.drawPixmap(QRectF(centre.x() - iconSide / 2.0, centre.y() - iconSide / 2.0, iconSide, iconSide), icon,
        QRectF(icon.rect()));
}

LiveDemoStaticBars::LiveDemoStaticBars(QWidget* parent)
    : QWidget(parent)
{
    // Fills the heights at once, so there are bars to paint before the first take.
    reshuffle();
}

void LiveDemoStaticBars::reshuffle()
{
    m_heights.clear();
    // The upper bound is exclusive, so heights run from 10 to 30 points.
    for (int i = 0; i < kCount; ++i)
        m_heights << QRandomGenerator::global()->bounded(10, 31);
    update();
}

void LiveDemoStaticBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnboardingTheme::withOpacity(OnboardingTheme::primary(), 0.3));
    constexpr int barWidth = 4;
    constexpr int gap = 4;
    // There is one gap fewer than there are bars. Were kCount 20, the row would be 20 * 4 + 19 * 4
    // = 156 points, and in a width of 356 it would start at x = 100.
    const int total = kCount * barWidth + (kCount - 1) * gap;
    qreal x = (width() - total) / 2.0;
    for (int h : m_heights) {
        // Each bar is centred on the middle line, so it reaches equally far up and down.
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2.0, barWidth, h), 2, 2);
        x += barWidth + gap;
    }
}

// Builds the widgets from top to bottom, connects them, and leaves everything that depends on the
// model to refresh(). The model and the waveform are given the same AudioManager, so both follow
// the same take.
LiveDemoStep::LiveDemoStep(AudioManager& audio, TranscriptionEngine& transcription, ModelManager& models,
    NotificationCenter& notifications, Clock& clock, std::function<void()> onNext, QWidget* parent)
    : QWidget(parent)
    , m_audio(audio)
    , m_model(audio, transcription, models, notifications, clock)
    , m_onNext(std::move(onNext))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->setContentsMargins(0, 16, 0, 0);

    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        new HeaderIconChip(QStringLiteral("waveform"), OnboardingTheme::primary(), this), 0, Qt::AlignHCenter);
    QFont titleFont = ViewStyle::scaledFont(font(), 26, QFont::Bold);
    header->addWidget(plainLabel(QStringLiteral("Try Live Dictation"), titleFont, this), 0, Qt::AlignHCenter);
    m_subtitle
        = plainLabel(QStringLiteral("Press record and say anything — your words appear in the field below, instantly."),
            ViewStyle::scaledFont(font(), 13), this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setContentsMargins(40, 0, 40, 0);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    auto* result = new QVBoxLayout;
    result->setSpacing(8);
    result->setContentsMargins(20, 0, 20, 0);
    auto* messageRow = new QHBoxLayout;
    m_message = plainLabel(QStringLiteral("Message"), ViewStyle::scaledFont(font(), 12, QFont::Bold), this);
    messageRow->addWidget(m_message);
    messageRow->addStretch();
    m_spinner = new QProgressBar(this);
    // An empty range makes the bar a busy indicator with no percentage, as the length of the work
    // is not known.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 8);
    messageRow->addWidget(m_spinner);
    result->addLayout(messageRow);

    auto* field = new ResultField(this);
    // Kept so that refresh() can switch the border; ResultField is known only in this file, which
    // is why a cast is needed there.
    m_resultField = field;
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(16, 2, 16, 6);
    fieldRow->setSpacing(8);
    m_marker = new QLabel(field);
    m_marker->setFixedSize(13, 13);
    fieldRow->addWidget(m_marker, 0, Qt::AlignVCenter);
    m_resultText = plainLabel(QString(), ViewStyle::scaledFont(font(), 15, QFont::Medium), field);
    m_resultText->setObjectName(QStringLiteral("onboarding.liveDemo.resultText"));
    m_resultText->setWordWrap(true);
    m_resultText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_resultText->setContentsMargins(0, 4, 0, 4);
    m_resultText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(field);
    scroll->setWidget(m_resultText);
    // Lets the label take the width of the view, so the text wraps, and grow in height beyond it,
    // so a long text scrolls. That is also why the horizontal bar can be off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A fixed height keeps the record button and everything below from moving as the transcript
    // grows.
    scroll->setFixedHeight(64);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the label's background filling on. With both
    // fills off, the box painted by ResultField shows through.
    m_resultText->setAutoFillBackground(false);
    fieldRow->addWidget(scroll, 1);
    result->addWidget(field);
    m_caption = plainLabel(QString(), ViewStyle::scaledFont(font(), 11), this);
    m_caption->setObjectName(QStringLiteral("onboarding.liveDemo.resultCaption"));
    m_caption->setWordWrap(true);
    result->addWidget(m_caption);
    column->addLayout(result);

    auto* control = new QVBoxLayout;
    control->setSpacing(12);
    m_recordButton = new LiveDemoMicrophoneButton(this);
    m_recordButton->setObjectName(QStringLiteral("onboarding.liveDemo.recordButton"));
    control->addWidget(m_recordButton, 0, Qt::AlignHCenter);
    m_status = plainLabel(QString(), ViewStyle::scaledFont(font(), 13, QFont::DemiBold), this);
    m_status->setObjectName(QStringLiteral("onboarding.liveDemo.statusLabel"));
    control->addWidget(m_status, 0, Qt::AlignHCenter);
    column->addLayout(control);

    column->addStretch();

    // Bars and waveform share one fixed height, so switching between them does not move the
    // buttons below. The bars are added first and are therefore the page shown at the start.
    m_levelDisplay = new QStackedWidget(this);
    m_levelDisplay->setFixedHeight(80);
    m_levelDisplay->setContentsMargins(40, 0, 40, 0);
    m_bars = new LiveDemoStaticBars(m_levelDisplay);
    m_waveform = new LiveWaveformView(audio, m_levelDisplay);
    m_levelDisplay->addWidget(m_bars);
    m_levelDisplay->addWidget(m_waveform);
    column->addWidget(m_levelDisplay);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 20);
    m_continue = new GradientProminentButton(QStringLiteral("Continue"), this);
    // The shadow's margin counts in the width: 224 points for a tile of 200.
    m_continue->setFixedWidth(200 + 2 * GradientProminentButton::kShadowMargin);
    bottom->addWidget(m_continue, 0, Qt::AlignHCenter);
    m_skip = new QPushButton(QStringLiteral("Skip for now"), this);
    m_skip->setObjectName(QStringLiteral("onboarding.liveDemo.skipButton"));
    m_skip->setFlat(true);
    m_skip->setFont(ViewStyle::scaledFont(font(), 13));
    m_skip->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(m_skip, 0, Qt::AlignHCenter);
    // An empty strip that refresh() shows only during a take; while hidden it takes no room in the
    // layout.
    m_clearArea = new QWidget(this);
    m_clearArea->setFixedHeight(20);
    bottom->addWidget(m_clearArea);
    column->addLayout(bottom);

    connect(m_recordButton, &QAbstractButton::clicked, &m_model, &LiveDemoStepModel::toggleRecording);
    connect(m_continue, &QPushButton::clicked, this, [this] { m_onNext(); });
    connect(m_skip, &QPushButton::clicked, this, [this] { m_onNext(); });
    connect(&m_model, &LiveDemoStepModel::changed, this, &LiveDemoStep::refresh);
    // Levels can come many times a second, so they go to the button alone and do not run
    // refresh(), which would set every text and redraw the marker.
    connect(
        &m_audio, &AudioManager::audioLevelChanged, this, [this] { m_recordButton->setLevel(m_audio.audioLevel()); });
    // Colours three labels only; the transcript and the caption get theirs in refresh(), because
    // it depends on the state as well as on the theme.
    applySecondaryColours();
    refresh();
}

void LiveDemoStep::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour is taken from the palette, which a theme change replaces.
    if (event->type() == QEvent::PaletteChange) {
        applySecondaryColours();
        // Needed after a theme change for the two labels whose colour depends on the state, and to
        // make the check mark again.
        refresh();
    }
}

void LiveDemoStep::applySecondaryColours()
{
    for (QLabel* label : { m_subtitle, m_message, m_status })
        ViewStyle::setTextColor(label, secondaryText(this));
}

void LiveDemoStep::hideEvent(QHideEvent* event)
{
    // A minimised window keeps the step; only the step itself going away ends the take.
    if (!event->spontaneous())
        m_model.leave();
    QWidget::hideEvent(event);
}

// Sets every widget from the model on each change. A running take goes before existing text: the
// marker is a red dot while recording, a green check when there is text, and otherwise absent.
void LiveDemoStep::refresh()
{
    const bool recording = m_model.isRecording();
    const bool hasText = !m_model.transcriptionText().isEmpty();

    m_spinner->setVisible(m_model.isProcessing());
    static_cast<ResultField*>(m_resultField)->setRecording(recording);
    if (recording) {
        // Made in device pixels so the dot stays sharp: at a ratio of 2, the 13-point marker gets
        // a 26-pixel pixmap. With the ratio set on it, the painter still works in points.
        QPixmap dot(m_marker->size() * devicePixelRatio());
        dot.setDevicePixelRatio(devicePixelRatio());
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::systemRed());
        // 3 + 7 + 3 = 13, so the dot sits in the middle of the marker.
        painter.drawEllipse(QRectF(3, 3, 7, 7));
        // The painter has to let go of the pixmap before the label takes a copy of it.
        painter.end();
        m_marker->setPixmap(dot);
    } else if (hasText) {
        m_marker->setPixmap(
            ViewStyle::symbolPixmap(this, QStringLiteral("checkmark.circle.fill"), 13, ViewStyle::systemGreen()));
    } else {
        m_marker->clear();
    }
    // Hidden rather than left blank, so that the text moves to the left edge of the field when
    // there is no marker.
    m_marker->setVisible(recording || hasText);
    m_resultText->setText(m_model.transcriptDisplayText());
    // The main text colour is for a take or its result; with neither, the line is shown in the
    // secondary colour.
    ViewStyle::setTextColor(m_resultText, hasText || recording ? ViewStyle::primary(palette()) : secondaryText(this));
    m_caption->setText(m_model.transcriptionCaption());
    ViewStyle::setTextColor(m_caption, hasText ? OnboardingTheme::primary() : secondaryText(this));

    m_recordButton->setRecording(recording);
    m_recordButton->setEnabled(m_model.isRecordButtonEnabled());
    m_status->setText(m_model.statusText());

    QWidget* level = recording ? m_waveform : static_cast<QWidget*>(m_bars);
    // Without this check the bars would get new random heights at each refresh and jump about. As
    // it is, they change once, on the return from the waveform after a take.
    if (m_levelDisplay->currentWidget() != level) {
        if (level == m_bars)
            m_bars->reshuffle();
        m_levelDisplay->setCurrentWidget(level);
    }

    // The model decides on the two buttons separately, so this code does not assume that exactly
    // one of them is shown.
    m_continue->setVisible(m_model.showsContinue());
    m_skip->setVisible(m_model.showsSkip());
    m_clearArea->setVisible(recording);
}
