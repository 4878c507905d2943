#pragma once

#include "ui/common/KeyboardFocusRing.h"

#include <QAbstractButton>

// A button that paints itself: Space and Return press it, as the desktop's push buttons do, and it
// shows its focus ring only where the keyboard put the focus.
class PaintedButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PaintedButton(QWidget* parent = nullptr);

protected:
    bool showsFocusRing() const { return m_focusRing.isShown(this); }
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    KeyboardFocusRing m_focusRing;
};
