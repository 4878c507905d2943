#include "ui/common/PaintedButton.h"

#include <QFocusEvent>
#include <QKeyEvent>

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
    update();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
