/*
 * Gives buttons that paint themselves their keyboard handling and focus ring. Focus and key events
 * feed one KeyboardFocusRing, which paintFocusRing() asks before it draws, so a subclass may call
 * that from its paintEvent() without a check of its own.
 */
#include "ui/common/PaintedButton.h"

#include "ui/common/ViewStyle.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

PaintedButton::PaintedButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void PaintedButton::focusInEvent(QFocusEvent* event)
{
    m_focusRing.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
}

void PaintedButton::keyPressEvent(QKeyEvent* event)
{
    m_focusRing.keyPressed();
    // After a click the ring is hidden and this key brings it up, so the button must repaint even
    // when the key does nothing else.
    update();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Holding the key down presses the button once; the repeats are swallowed.
        if (!event->isAutoRepeat())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::paintFocusRing(QPainter& painter, const QRectF& ring, qreal radius) const
{
    if (!showsFocusRing())
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ViewStyle::accent(palette()), 2));
    painter.drawRoundedRect(ring, radius, radius);
    painter.restore();
}

FocusRingButton::FocusRingButton(qreal inset, qreal radius, QWidget* parent)
    : PaintedButton(parent)
    , m_inset(inset)
    , m_radius(radius)
{ }

void FocusRingButton::paintEvent(QPaintEvent*)
{
    if (!showsFocusRing())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(rect()).adjusted(m_inset, m_inset, -m_inset, -m_inset), m_radius);
}
