#pragma once

#include <QString>
#include <functional>
#include <memory>

// Plays one sound file on the desktop's default output. Used on the main thread.
class AudioPlayer
{
public:
    virtual ~AudioPlayer() = default;

    // Length of the clip in seconds.
    virtual double duration() const = 0;
    // Playback position in seconds.
    virtual double currentTime() const = 0;
    // Plays from the current position; false when there is no output to play on or it did not start.
    virtual bool play() = 0;
    // Holds the position.
    virtual void pause() = 0;
    // Ends playback and goes back to the beginning.
    virtual void stop() = 0;
    // Moves the position to `seconds`, kept within 0 and the clip's length; a playing clip goes on
    // playing from there, a paused one starts there when played.
    virtual void setCurrentTime(double seconds) = 0;
    // Called on the main thread when the clip has played to its end; the player is then back at
    // the beginning.
    virtual void setOnFinished(std::function<void()> onFinished) = 0;

    // A player of the sound file at `path` (read through libsndfile); null with `error` set when the
    // file cannot be read as audio.
    static std::unique_ptr<AudioPlayer> open(const QString& path, QString* error = nullptr);
};
