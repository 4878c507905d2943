#pragma once

#include <QWidget>

// The widgets Tab stops at after and before `widget` in its window's focus chain.
inline QWidget* nextTabStop(QWidget* widget)
{
    do
        widget = widget->nextInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
    return widget;
}

inline QWidget* previousTabStop(QWidget* widget)
{
    do
        widget = widget->previousInFocusChain();
    while (!(widget->focusPolicy() & Qt::TabFocus));
    return widget;
}
