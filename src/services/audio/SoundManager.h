#pragma once

#include "core/SharedInstance.h"

#include <QObject>

// The start and stop sounds of a dictation; each plays only when the sound setting is on.
class SoundManager : public QObject, public SharedInstance<SoundManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void playStartSound() = 0;
    virtual void playStopSound() = 0;
};
