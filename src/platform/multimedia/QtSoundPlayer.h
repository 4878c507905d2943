#pragma once

#include "platform/SoundPlayer.h"

#include <QAudioFormat>
#include <QByteArray>
#include <memory>

class QAudioSink;
class QBuffer;

// A sound played through Qt Multimedia. Each play opens a stream on the output that is the default
// at that moment, and the stream is closed once the sound has played, so no idle stream stays open
// on the sound server between takes. Used on the main thread.
class QtSoundPlayer : public SoundPlayer
{
public:
    explicit QtSoundPlayer(const AudioBuffer& sound);
    ~QtSoundPlayer() override;

    void setVolume(float volume) override;
    void play() override;
    void stop() override;

private:
    QAudioFormat m_format;
    // Interleaved 32-bit float frames.
    QByteArray m_samples;
    float m_volume = 1.0f;
    std::unique_ptr<QBuffer> m_source;
    std::unique_ptr<QAudioSink> m_sink;
};
