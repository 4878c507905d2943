#pragma once

#include "core/SharedInstance.h"
#include "services/text/TargetWindow.h"

#include <QObject>

// Presses Return after a dictation in chat-like applications.
class AutoSendService : public QObject, public SharedInstance<AutoSendService>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Presses Return (Shift+Return when asked) in `target` `delaySeconds` from now.
    virtual void scheduleSend(bool useShiftReturn, double delaySeconds, const TargetWindow& target) = 0;
};
