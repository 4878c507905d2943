#pragma once

#include "core/SharedInstance.h"

#include <QObject>

// The retention sweep of kept recordings.
class AudioCleanupManager : public QObject, public SharedInstance<AudioCleanupManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Arms the daily sweep (replacing a previous timer).
    virtual void startSweepTimer() = 0;
};
