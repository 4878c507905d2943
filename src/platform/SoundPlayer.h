#pragma once

#include "core/AudioBuffer.h"

#include <memory>

// Plays one short sound held in memory on the desktop's current default output.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    // 0 is silent, 1 plays the samples as they are.
    virtual void setVolume(float volume) = 0;
    // Plays the sound from its beginning.
    virtual void play() = 0;
    // Cuts off the sound when it is playing.
    virtual void stop() = 0;

    // A player of `sound`; none when the sound holds no audio.
    static std::unique_ptr<SoundPlayer> create(const AudioBuffer& sound);
};
