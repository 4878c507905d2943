#pragma once

#include "core/SharedInstance.h"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What is on screen where the user dictates, described for the enhancement prompt.
class ScreenContextManager : public QObject, public SharedInstance<ScreenContextManager>
{
    Q_OBJECT
public:
    struct ScreenContext
    {
        // The front application's name, "an app" when it has none.
        QString appName;
        // The title of its first on-screen window that has one; it may be empty.
        std::optional<QString> windowTitle;
        // The address of the active tab when the application is a known browser that told it.
        std::optional<QString> browserURL;

        // One line for the prompt: "app: Mail; window: Inbox"; an empty title or address is left out.
        // Control characters become spaces, and "&", "<" and ">" their XML entities.
        QString promptText() const;

        bool operator==(const ScreenContext&) const = default;
    };

    using QObject::QObject;

    // Absent without screen-capture access.
    virtual QCoro::Task<std::optional<ScreenContext>> captureContext() = 0;
};
