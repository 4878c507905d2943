#pragma once

#include "core/Expected.h"

#include <QString>
#include <qcoro/qcorotask.h>

// A back end that rewrites a transcript on this machine (a local model tool, the system's on-device
// model). A failure carries the text the user is shown.
class EnhancementProvider
{
public:
    virtual ~EnhancementProvider() = default;
    virtual QCoro::Task<Expected<QString>> polish(QString text, QString prompt) = 0;
};
