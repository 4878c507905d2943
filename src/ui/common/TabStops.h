#pragma once

#include <QWidget>

// Puts the Tab stops inside `compound`, in the order they were made, straight after `anchor`: a
// widget made later than its neighbours, say a list's open row, is otherwise reached last.
inline void placeTabStopsAfter(QWidget* anchor, QWidget* compound)
{
    QWidget* previous = anchor;
    for (QWidget* stop : compound->findChildren<QWidget*>())
        if (stop->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
}
