#pragma once

#include "platform/AudioPlayer.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>

class QAudioSink;
class QBuffer;
class QTimer;

// A clip decoded whole into memory and played through a QAudioSink on the output that is the default
// when playback starts. The stream is closed at the end of the clip and on stop. A seek while playing
// closes the stream and opens a new one at the new position once the seeks have settled, so a drag
// across the clip opens one stream rather than one per step.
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
    void resumeAfterSeeks();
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
    // Runs while seeks come in quick succession; when it runs out a playback that the seeks
    // interrupted goes on from the last position.
    QTimer* m_seekSettle = nullptr;
    std::function<void()> m_onFinished;
};
