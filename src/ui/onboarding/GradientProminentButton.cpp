/*
 * Draws a push button by hand: shadow, gradient tile, label and focus ring, all scaled together
 * about the tile's centre. Press and release start a short animation that writes m_scale and
 * repaints at each step. Focus and key events reach m_focusRing before the base class, and
 * painting asks it whether the ring shows.
 */
#include "ui/onboarding/GradientProminentButton.h"

#include "ui/common/ViewStyle.h"
#include "ui/onboarding/OnboardingTheme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr qreal kButtonCornerRadius = 10;
constexpr int kButtonVerticalPadding = 10;
// A spring of response 0.3 s that overshoots a little.
constexpr int kButtonSpringMs = 300;
// A disabled button fades, so that a Continue that cannot be pressed yet does not invite a click.
constexpr qreal kDisabledButtonOpacity = 0.5;
} // namespace

GradientProminentButton::GradientProminentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setFont(ViewStyle::scaledFont(font(), 15, QFont::DemiBold));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Return presses the focused button too, as Space does.
    setAutoDefault(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spring.setDuration(kButtonSpringMs);
    m_spring.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(&m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        update();
    });
    // Qt emits these signals for the Space key too, and when a held pointer is dragged off the
    // button or back onto it, so the scale follows the button's down state and not just clicks.
    connect(this, &QAbstractButton::pressed, this, [this] { animateScale(kPressedScale); });
    connect(this, &QAbstractButton::released, this, [this] { animateScale(1.0); });
}

void GradientProminentButton::animateScale(qreal target)
{
    // Starting a running animation does nothing in Qt, hence the stop. The new run begins at the
    // current scale, so releasing halfway through a press turns back without a jump.
    m_spring.stop();
    m_spring.setStartValue(m_scale);
    m_spring.setEndValue(target);
    m_spring.start();
}

QRectF GradientProminentButton::tileRect() const
{
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QSize GradientProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    return QSize(textWidth + 2 * kShadowMargin + 2 * kButtonVerticalPadding,
        metrics.height() + 2 * kButtonVerticalPadding + 2 * kShadowMargin);
}

QSize GradientProminentButton::minimumSizeHint() const
{
    return sizeHint();
}

void GradientProminentButton::paintEvent(QPaintEvent*)
{
    using namespace OnboardingTheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(kDisabledButtonOpacity);
    const QRectF rest = tileRect();
    // Scaling works about the origin, so the centre is moved there and back: at scale 0.9 a point
    // 10 right of the centre lands 9 right of it. Only the drawing shrinks; the widget's clickable
    // area stays the same.
    painter.translate(rest.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-rest.center());

    paintShadow(painter, rest, kButtonCornerRadius, withOpacity(primary(), 0.35), 8, QPointF(0, 4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(brandGradient(rest));
    painter.drawRoundedRect(rest, kButtonCornerRadius, kButtonCornerRadius);

    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rest, Qt::AlignCenter | Qt::TextSingleLine, text());

    if (m_focusRing.isShown(this)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ViewStyle::accent(palette()), 2));
        // The ring's path runs 3 outside the tile and its pen, 2 wide, reaches 4, so a
        // kShadowMargin below 4 would clip it at rest.
        const QRectF ring = rest.adjusted(-3, -3, 3, 3);
        painter.drawRoundedRect(ring, kButtonCornerRadius + 3, kButtonCornerRadius + 3);
    }
}

void GradientProminentButton::focusInEvent(QFocusEvent* event)
{
    m_focusRing.focusIn(event->reason());
    QPushButton::focusInEvent(event);
}

void GradientProminentButton::keyPressEvent(QKeyEvent* event)
{
    m_focusRing.keyPressed();
    update();
    QPushButton::keyPressEvent(event);
}
