#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether the X display shows a top-level window of the process `pid` (by its _NET_WM_PID).
bool hasMappedWindowOf(const QByteArray& displayName, qint64 pid);
