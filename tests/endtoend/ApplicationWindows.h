#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

// Whether the X display shows a top-level window of the process `pid` (by its _NET_WM_PID).
bool hasMappedWindowOf(const QByteArray& displayName, qint64 pid);
// The pop-up menus of the process `pid` the display shows, from the bottom of the stack up: its
// override-redirect windows, less the recording overlays (utility windows) and tooltips.
QList<QRect> mappedMenusOf(const QByteArray& displayName, qint64 pid);
// The ordinary top-level windows of the process `pid` the display shows (its main and settings
// windows), bottom of the stack first: those a window manager would manage, not override-redirect.
QList<QRect> mappedManagedWindowsOf(const QByteArray& displayName, qint64 pid);
// What the screen shows in `area`, as an image of its size; a null image when it cannot be read.
QImage screenArea(const QByteArray& displayName, QRect area);
// A click of the first mouse button at `position` on the screen, through XTest.
void clickAt(const QByteArray& displayName, QPoint position);
