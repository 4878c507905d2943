#pragma once

#include "ui/common/KeyboardFocusRing.h"

#include <QAbstractButton>

class QPainter;

// A button that paints itself: Space and Return press it, as the desktop's push buttons do, and it
// shows its focus ring only where the keyboard put the focus.
class PaintedButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PaintedButton(QWidget* parent = nullptr);

protected:
    bool showsFocusRing() const { return m_focusRing.isShown(this); }
    // The ring, in the desktop's focus colour, drawn on `ring` when the keyboard put the focus here.
    void paintFocusRing(QPainter& painter, const QRectF& ring, qreal radius) const;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    KeyboardFocusRing m_focusRing;
};

// A button whose look is the widgets laid out in it: it paints only its focus ring, `inset` inside
// its edges.
class FocusRingButton : public PaintedButton
{
    Q_OBJECT
public:
    FocusRingButton(qreal inset, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_inset;
    qreal m_radius;
};
