#pragma once

#include "core/SharedInstance.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What is on screen, described for the enhancement prompt.
class ScreenContextManager : public QObject, public SharedInstance<ScreenContextManager>
{
    Q_OBJECT
public:
    struct ScreenContext
    {
        // Application name, window title and address, each when present, as one line.
        QString promptText;
    };

    using QObject::QObject;

    // Absent without screen-capture access.
    virtual QCoro::Task<std::optional<ScreenContext>> captureContext() = 0;
};
