#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

// Whether the X display shows a top-level window of the process `pid` (by its _NET_WM_PID).
bool hasMappedWindowOf(const QByteArray& displayName, qint64 pid);
// The windows of the process `pid` the display shows outside the window manager's control
// (override-redirect: menus, tooltips, the recording overlays), from the bottom of the stack up.
QList<QRect> mappedPopupsOf(const QByteArray& displayName, qint64 pid);
// A click of the first mouse button at `position` on the screen, through XTest.
void clickAt(const QByteArray& displayName, QPoint position);
