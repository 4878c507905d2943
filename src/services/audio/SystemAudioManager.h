#pragma once

#include "core/SharedInstance.h"

#include <QObject>

// Silences other audio output while dictating and gives it back afterwards.
class SystemAudioManager : public QObject, public SharedInstance<SystemAudioManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Mutes every output device that is not muted yet and remembers which ones it muted.
    virtual void muteOutputDevices() = 0;
    // Unmutes the remembered devices and forgets them.
    virtual void restoreOutputDevices() = 0;
};
