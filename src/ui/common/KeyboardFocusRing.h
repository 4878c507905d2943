#pragma once

#include <QWidget>

// Whether a painted control shows its focus ring: only where the keyboard put the focus, as the
// desktop's own controls do. A click or the window's first focus shows none; a window that comes
// back keeps what it showed.
class KeyboardFocusRing
{
public:
    void focusIn(Qt::FocusReason reason)
    {
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            m_byKeyboard = true;
        else if (reason == Qt::MouseFocusReason)
            m_byKeyboard = false;
    }
    // A key pressed on the control shows where the focus is.
    void keyPressed() { m_byKeyboard = true; }
    bool isShown(const QWidget* control) const { return m_byKeyboard && control->hasFocus(); }

private:
    bool m_byKeyboard = false;
};
