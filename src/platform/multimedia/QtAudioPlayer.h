#pragma once

#include "platform/AudioPlayer.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

class QAudioSink;
class QBuffer;

// A clip decoded whole into memory and played through a QAudioSink on the output that is the default
// when playback starts. The stream is closed at the end of the clip and on stop.
class QtAudioPlayer : public QObject, public AudioPlayer
{
    Q_OBJECT
public:
    QtAudioPlayer(QAudioFormat format, QByteArray samples);
    ~QtAudioPlayer() override;

    double duration() const override;
    double currentTime() const override;
    bool play() override;
    void pause() override;
    void stop() override;
    void setCurrentTime(double seconds) override;
    void setOnFinished(std::function<void()> onFinished) override { m_onFinished = std::move(onFinished); }

private:
    void closeSink();
    double positionOfByte(qint64 offset) const;

    QAudioFormat m_format;
    // Interleaved 32-bit float frames.
    QByteArray m_samples;
    QBuffer* m_source = nullptr;
    QAudioSink* m_sink = nullptr;
    // Where the open stream started in the clip.
    qint64 m_startOffset = 0;
    // The position held while no stream is open.
    qint64 m_heldOffset = 0;
    std::function<void()> m_onFinished;
};
