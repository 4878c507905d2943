/*
 * Lets the user try or change the dictation shortcut. Keys seen by the LocalKeyMonitor go to
 * HotkeyStepModel, which decides what they mean and emits changed(); refresh() then copies the
 * model's whole state into the keycap, labels and buttons. The widgets only hold what they were
 * last told, so that an unchanged value does not restart a running animation. Keys are watched
 * from showEvent() until hideEvent() or a click on the continue button.
 */
#include "ui/onboarding/HotkeyStep.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/onboarding/GradientProminentButton.h"
#include "ui/onboarding/HeaderIconChip.h"
#include "ui/onboarding/LocalKeyMonitor.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace {
// Full growth while held: the 150-point face becomes 156, 3 points more on each side, which the
// widget's margin has to hold together with the shadow.
constexpr double kPressedScale = 1.04;
constexpr int kShakeOffset = 8;
constexpr double kMinimumTextScale = 0.4;
constexpr int kColumnWidth = 240;
constexpr int kHintSymbolSide = 14;
constexpr int kSavedFadeMs = 200;

// A wrapped label in a row gets no height for its width from the row: it is given it here.
void fitWrappedText(QLabel* label, const QString& text, int width)
{
    label->setText(text);
    label->setFixedWidth(width);
    // The height depends on the text, the font and the width, so it is asked for after the text is
    // set and again on every call. Without it a hint that wraps to a second line could be cut off.
    label->setMinimumHeight(label->heightForWidth(width));
}

// The parent given here is also the widget the pixmap is made for. A layout that later takes the
// label may move it to another parent.
QLabel* symbolLabel(QWidget* parent, const QString& symbol, int side, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setPixmap(ViewStyle::symbolPixmap(parent, symbol, side, color));
    return label;
}

// A spring-like move towards `end` on every change.
QVariantAnimation* springAnimation(QWidget* owner, int durationMs)
{
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(durationMs);
    // OutBack runs about a tenth past the end value before it settles, so a move from 0 to 1 peaks
    // near 1.1.
    animation->setEasingCurve(QEasingCurve::OutBack);
    // Both ends are set so that currentValue() already reads 0.0 when the widget is painted before
    // its first springTo().
    animation->setStartValue(0.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
    return animation;
}

void springTo(QVariantAnimation* animation, double value)
{
    // Read before the ends are changed, so a move that is reversed midway goes on from where it
    // is: a key released at 0.6 runs from 0.6 to 0 instead of jumping to 1 first.
    const double from = animation->currentValue().toDouble();
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(value);
    animation->start();
}
} // namespace

// Press and shake have an animation each, so a refused key can push the keycap aside while its
// growth is still running.
HotkeyKeycap::HotkeyKeycap(QWidget* parent)
    : QWidget(parent)
    , m_press(springAnimation(this, 280))
    , m_shake(springAnimation(this, 300))
{
    setObjectName(QStringLiteral("onboarding.hotkey.keycap"));
    // Holds the widget at its size hint, 150 + 2 * 16 = 182 points square, so the row's stretches
    // take up the spare width instead.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HotkeyKeycap::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    update();
}

void HotkeyKeycap::setPressed(bool pressed)
{
    // refresh() passes the pressed state on every model change, so an equal value has to stop
    // here; otherwise each unrelated change would start the spring again.
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    springTo(m_press, pressed ? 1.0 : 0.0);
    // Colours, border and shadow switch at once with m_pressed; only the size follows the
    // animation.
    update();
}

void HotkeyKeycap::setShaken(bool shaken)
{
    if (shaken == m_shaken)
        return;
    m_shaken = shaken;
    // Needs no update() of its own: the shake changes nothing but the position, and the animation
    // asks for a repaint at each step.
    springTo(m_shake, shaken ? 1.0 : 0.0);
}

// Paints from back to front: shadow, face, border, text. The origin is moved to the keycap's
// centre first, so scaling grows it evenly on all sides.
void HotkeyKeycap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double press = m_press->currentValue().toDouble();
    const double scale = 1.0 + (kPressedScale - 1.0) * press;
    // A full shake moves the centre 8 points to the left, from 91 to 83 in a 182-point widget; the
    // overshoot of the curve adds a little under one point.
    const QPointF centre(width() / 2.0 - kShakeOffset * m_shake->currentValue().toDouble(), height() / 2.0);
    // Moving before scaling keeps the shake at its full 8 points whatever the press scale is.
    painter.translate(centre);
    painter.scale(scale, scale);
    const QRectF face(-side / 2.0, -side / 2.0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(face, 18, 18);

    const QColor accent = OnboardingTheme::accent();
    const QColor primaryText = ViewStyle::primary(palette());
    // A soft shadow under the face: a few widening layers of the shadow colour.
    const QColor shadow = m_pressed ? ViewStyle::withAlpha(accent, 0.55) : QColor(0, 0, 0, 31);
    const QPointF shadowOffset = m_pressed ? QPointF(0, 2) : QPointF(0, 5);
    // Goes from the widest layer, 8 points beyond the face, to the narrowest, 2 points beyond it.
    // The layers overlap, so the shadow is densest near the face and thins outwards. At rest the
    // shadow's alpha is 31 of 255, about 0.12, which gives each layer about 0.03.
    for (int layer = 4; layer >= 1; --layer) {
        QPainterPath spread;
        spread.addRoundedRect(face.adjusted(-layer * 2, -layer * 2, layer * 2, layer * 2).translated(shadowOffset),
            18 + layer * 2, 18 + layer * 2);
        painter.fillPath(spread, ViewStyle::withAlpha(shadow, shadow.alphaF() / 4.0));
    }

    QLinearGradient gradient(face.topLeft(), face.bottomRight());
    const QColor base = m_pressed ? accent : palette().color(QPalette::Base);
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, ViewStyle::withAlpha(base, m_pressed ? 0.75 : 0.6));
    painter.fillPath(shape, gradient);

    const double borderWidth = m_pressed ? 2.5 : 1.5;
    painter.setPen(
        QPen(m_pressed ? ViewStyle::withAlpha(accent, 0.9) : ViewStyle::withAlpha(primaryText, 0.12), borderWidth));
    // A pen draws half its width on either side of the path, so the path is inset by that half and
    // the border stays within the face. At 2.5 points held, the inset is 1.25 and the corner
    // radius 16.75.
    painter.drawPath([&] {
        QPainterPath inside;
        inside.addRoundedRect(face.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2),
            18 - borderWidth / 2, 18 - borderWidth / 2);
        return inside;
    }());

    // One line, shrunk to fit down to 0.4 of its size.
    QFont font = ViewStyle::scaledFont(this->font(), 64, QFont::Bold);
    // The 12-point inset leaves 126 points for the text.
    const QRectF textArea = face.adjusted(12, 12, -12, -12);
    const double fullWidth = QFontMetricsF(font).horizontalAdvance(m_text);
    if (fullWidth > textArea.width()) {
        // A name 200 points wide is shrunk to 126 / 200 = 0.63 of its size; one of 400 points
        // would need 0.315 and stops at 0.4.
        const double shrink = std::max(kMinimumTextScale, textArea.width() / fullWidth);
        font.setPointSizeF(font.pointSizeF() * shrink);
    }
    painter.setFont(font);
    painter.setPen(m_pressed ? QColor(Qt::white) : primaryText);
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// Builds all widgets once and leaves the model's texts empty until refresh() fills them at the
// end. The monitor's callback uses m_model, which is constructed before it because it is declared
// first.
HotkeyStep::HotkeyStep(ShortcutManager& shortcuts, Clock& clock, std::function<void()> onNext, QWidget* parent)
    : QWidget(parent)
    , m_model(shortcuts, clock)
    , m_onNext(std::move(onNext))
    , m_monitor(new LocalKeyMonitor([this](const EventTapEvent& event) { m_model.handleEvent(event); }, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(0, 16, 0, 20);

    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        new HeaderIconChip(QStringLiteral("keyboard"), OnboardingTheme::primary(), this), 0, Qt::AlignHCenter);
    m_title = plainLabel(HotkeyStepModel::title(), ViewStyle::scaledFont(font(), 26, QFont::Bold), this);
    m_title->setObjectName(QStringLiteral("onboarding.hotkey.title"));
    m_title->setAlignment(Qt::AlignCenter);
    header->addWidget(m_title);
    m_subtitle = plainLabel(QString(), this);
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setContentsMargins(40, 0, 40, 0);
    header->addWidget(m_subtitle);
    layout->addLayout(header);

    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(40);
    keyRow->setContentsMargins(20, 0, 20, 0);
    keyRow->addStretch();
    m_keycap = new HotkeyKeycap(this);
    keyRow->addWidget(m_keycap, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_changeButton = new QPushButton(
        SymbolIcon::icon(QStringLiteral("arrow.triangle.2.circlepath.circle")), QStringLiteral("Change key"), this);
    m_changeButton->setObjectName(QStringLiteral("onboarding.hotkey.changeButton"));
    m_changeButton->setFont(ViewStyle::scaledFont(font(), 13, QFont::DemiBold));
    // A filled button in the brand's cyan.
    QPalette tinted = m_changeButton->palette();
    tinted.setColor(QPalette::Button, OnboardingTheme::primary());
    tinted.setColor(QPalette::ButtonText, Qt::white);
    m_changeButton->setPalette(tinted);
    connect(m_changeButton, &QPushButton::clicked, this, [this] { m_model.startCapture(); });
    column->addWidget(m_changeButton, 0, Qt::AlignLeft);
    m_note = plainLabel(QString(), ViewStyle::scaledFont(font(), 11), this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    // This row and Cancel share the column with the change button and the note; refresh() shows
    // one pair or the other. A hidden widget takes no room in the layout, so the two pairs appear
    // in the same place.
    m_hintRow = new QWidget(this);
    auto* hintLayout = new QHBoxLayout(m_hintRow);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->addWidget(
        symbolLabel(this, QStringLiteral("waveform"), kHintSymbolSide, OnboardingTheme::accent()), 0, Qt::AlignTop);
    m_captureHint = plainLabel(QString(), ViewStyle::scaledFont(font(), 13, QFont::Medium), m_hintRow);
    m_captureHint->setObjectName(QStringLiteral("onboarding.hotkey.captureHint"));
    m_captureHint->setWordWrap(true);
    QPalette accentText = m_captureHint->palette();
    accentText.setColor(QPalette::WindowText, OnboardingTheme::accent());
    m_captureHint->setPalette(accentText);
    hintLayout->addWidget(m_captureHint, 1);
    column->addWidget(m_hintRow);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_model.cancelCapture(); });
    column->addWidget(m_cancelButton, 0, Qt::AlignLeft);

    m_savedRow = new QWidget(this);
    auto* savedLayout = new QHBoxLayout(m_savedRow);
    savedLayout->setContentsMargins(0, 0, 0, 0);
    savedLayout->addWidget(symbolLabel(this, QStringLiteral("checkmark.circle.fill"), 12, ViewStyle::systemGreen()));
    m_saved
        = plainLabel(QStringLiteral("Shortcut saved"), ViewStyle::scaledFont(font(), 12, QFont::DemiBold), m_savedRow);
    m_saved->setObjectName(QStringLiteral("onboarding.hotkey.savedLabel"));
    QPalette green = m_saved->palette();
    green.setColor(QPalette::WindowText, ViewStyle::systemGreen());
    m_saved->setPalette(green);
    savedLayout->addWidget(m_saved, 1);
    column->addWidget(m_savedRow);
    auto* savedOpacity = new QGraphicsOpacityEffect(m_savedRow);
    // A new opacity effect is not fully transparent, so it is set to 0 for the first fade to start
    // from nothing.
    savedOpacity->setOpacity(0);
    m_savedRow->setGraphicsEffect(savedOpacity);
    m_savedRow->hide();
    m_savedFade = new QPropertyAnimation(savedOpacity, "opacity", this);
    m_savedFade->setDuration(kSavedFadeMs);
    // Hiding waits for the fade-out to end. The flag is checked because a fade-in ends with the
    // same signal and must leave the row visible.
    connect(m_savedFade, &QPropertyAnimation::finished, this, [this] {
        if (!m_savedMarkShown)
            m_savedRow->hide();
    });

    // Taking the layout makes the holder the parent of the column's widgets, which were created on
    // the step. Its fixed width keeps the keycap from moving sideways as the texts change.
    auto* columnHolder = new QWidget(this);
    columnHolder->setLayout(column);
    columnHolder->setFixedWidth(kColumnWidth);
    keyRow->addWidget(columnHolder, 0, Qt::AlignVCenter);
    keyRow->addStretch();
    layout->addLayout(keyRow);

    layout->addStretch();
    m_continueButton = new GradientProminentButton(QStringLiteral("Yes, continue"), this);
    m_continueButton->setObjectName(QStringLiteral("onboarding.hotkey.continueButton"));
    // The shadow's margin is part of the button's width, so 224 points give a visible tile of 200.
    m_continueButton->setFixedWidth(200 + 2 * GradientProminentButton::kShadowMargin);
    connect(m_continueButton, &QPushButton::clicked, this, [this] {
        // Leaving ends the watch; the flow may destroy the step from inside onNext.
        removeEventMonitor();
        if (m_onNext)
            m_onNext();
    });
    layout->addWidget(m_continueButton, 0, Qt::AlignHCenter);

    connect(&m_model, &HotkeyStepModel::changed, this, &HotkeyStep::refresh);
    applyThemeColours();
    // The manager's shortcut has not been read yet: this shows the model's initial values, and
    // appear() replaces them when the step is first shown.
    refresh();
}

HotkeyStep::~HotkeyStep() = default;

bool HotkeyStep::isMonitoring() const
{
    return m_monitor->isInstalled();
}

void HotkeyStep::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyThemeColours();
}

// Only the labels' palettes are written, not the step's own, so the call from changeEvent() does
// not trigger itself again.
void HotkeyStep::applyThemeColours()
{
    for (QLabel* label : { m_subtitle, m_note }) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
        label->setPalette(secondary);
    }
}

void HotkeyStep::showSavedMark(bool shown)
{
    // refresh() calls this on every model change; without the return, a key press during the flash
    // would restart the fade.
    if (shown == m_savedMarkShown)
        return;
    m_savedMarkShown = shown;
    // The row must be visible before the fade-in starts, while for a fade-out it stays visible
    // until the animation has finished.
    if (shown)
        m_savedRow->show();
    // The cast relies on the constructor having given this row an opacity effect; another kind of
    // effect there would break it.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_savedRow->graphicsEffect());
    m_savedFade->stop();
    // Starts from the opacity reached so far, so a mark switched off at 0.4 fades from 0.4 and
    // does not flash up to 1 first.
    m_savedFade->setStartValue(effect->opacity());
    m_savedFade->setEndValue(shown ? 1.0 : 0.0);
    m_savedFade->start();
}

void HotkeyStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installEventMonitor();
}

void HotkeyStep::hideEvent(QHideEvent* event)
{
    removeEventMonitor();
    QWidget::hideEvent(event);
}

void HotkeyStep::installEventMonitor()
{
    // Comes before the install, so the model holds the manager's shortcut before a key is compared
    // with it. It runs at each showing and so picks up a shortcut that was changed in between.
    m_model.appear();
    // A window not made yet leaves the monitor out; the next appearance tries again.
    m_monitor->install(window()->windowHandle());
}

void HotkeyStep::removeEventMonitor()
{
    // Reached from the continue button and again from hideEvent() when the step then goes away, so
    // remove() has to bear being called twice in a row.
    m_monitor->remove();
}

// Sets every widget from the model, whatever has changed, so a new piece of model state needs a
// line here and a changed() signal there.
void HotkeyStep::refresh()
{
    const bool capturing = m_model.isCapturing();
    m_subtitle->setText(m_model.subtitle());
    m_keycap->setText(m_model.keycapText());
    m_keycap->setPressed(m_model.isKeyPressed());
    m_keycap->setShaken(m_model.shakeKeycap());
    m_changeButton->setVisible(!capturing);
    m_note->setVisible(!capturing);
    fitWrappedText(m_note, m_model.note(), kColumnWidth);
    m_hintRow->setVisible(capturing);
    // The symbol and the gap share the row with the hint: with a gap of 6 points the text gets 240
    // - 14 - 6 = 220.
    fitWrappedText(
        m_captureHint, m_model.captureHint(), kColumnWidth - kHintSymbolSide - m_hintRow->layout()->spacing());
    m_cancelButton->setVisible(capturing);
    showSavedMark(m_model.savedFlash());
}
