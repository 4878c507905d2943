#pragma once

#include <QString>
#include <QtGlobal>

// A byte count in the file style of the desktop's byte-count formatter: decimal units, whole
// kilobytes, one decimal for megabytes and two for larger units, trailing zeros dropped ("Zero KB",
// "1 byte", "120 MB", "4.2 MB", "1.25 GB"). Download figures and model sizes share it so the same
// count reads the same everywhere.
QString fileByteCountText(qint64 bytes);
