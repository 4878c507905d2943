#pragma once

#include "platform/AudioPlayer.h"
#include "support/fakes/CallRecorder.h"

#include <algorithm>
#include <utility>

// A clip of `length` seconds that plays nowhere: it records each call, keeps its position as a real
// player does (a seek is held within the clip) and ends when the test calls finish().
class FakeAudioPlayer : public AudioPlayer, public CallRecorder
{
public:
    explicit FakeAudioPlayer(double length = 2.0)
        : length(length)
    { }

    const double length;
    double position = 0.0;
    bool playing = false;
    // What the next play() reports.
    bool canPlay = true;

    double duration() const override { return length; }
    double currentTime() const override { return position; }
    bool play() override
    {
        record(QStringLiteral("play"));
        playing = canPlay;
        return canPlay;
    }
    void pause() override
    {
        record(QStringLiteral("pause"));
        playing = false;
    }
    void stop() override
    {
        record(QStringLiteral("stop"));
        playing = false;
        position = 0.0;
    }
    void setCurrentTime(double seconds) override
    {
        record(QStringLiteral("setCurrentTime(%1)").arg(seconds));
        position = std::clamp(seconds, 0.0, length);
    }
    void setOnFinished(std::function<void()> onFinished) override { m_onFinished = std::move(onFinished); }

    // The clip has played to its end.
    void finish()
    {
        playing = false;
        position = 0.0;
        if (m_onFinished)
            m_onFinished();
    }

private:
    std::function<void()> m_onFinished;
};
