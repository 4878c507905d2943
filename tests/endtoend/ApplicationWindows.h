#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

// Whether the X display shows a top-level window of the process `pid` (by its _NET_WM_PID).
bool hasMappedWindowOf(const QByteArray& displayName, qint64 pid);
// The pop-up menus of the process `pid` the display shows, from the bottom of the stack up: its
// override-redirect windows, less the recording overlays (utility windows) and tooltips.
QList<QRect> mappedMenusOf(const QByteArray& displayName, qint64 pid);
// A click of the first mouse button at `position` on the screen, through XTest.
void clickAt(const QByteArray& displayName, QPoint position);
