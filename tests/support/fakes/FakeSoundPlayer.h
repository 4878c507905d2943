#pragma once

#include "platform/SoundPlayer.h"
#include "support/fakes/CallRecorder.h"

// Records what it was asked, each call prefixed with the player's name.
class FakeSoundPlayer : public SoundPlayer, public CallRecorder
{
public:
    explicit FakeSoundPlayer(QString name, AudioBuffer sound)
        : name(std::move(name))
        , sound(std::move(sound))
    { }

    const QString name;
    const AudioBuffer sound;

    void setVolume(float volume) override { record(QStringLiteral("%1.setVolume(%2)").arg(name).arg(volume)); }
    void play() override { record(name + QStringLiteral(".play")); }
    void stop() override { record(name + QStringLiteral(".stop")); }
};
