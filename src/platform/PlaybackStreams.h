#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// One application's stream playing to an output of the sound server.
struct PlaybackStream
{
    // The server's id of the stream; ids are not reused while the server runs.
    quint32 index = 0;
    // The process that plays it; 0 when the server does not know.
    qint64 processId = 0;
    QString applicationName;
    bool muted = false;

    bool operator==(const PlaybackStream&) const = default;
};

// The sound server's playback streams, each of which can be muted on its own. Calls block for at
// most a short bounded time and are made on one thread.
class PlaybackStreams
{
public:
    virtual ~PlaybackStreams() = default;

    // Every playback stream, in the server's order; none when the server cannot be reached.
    virtual std::optional<QList<PlaybackStream>> list() = 0;
    // Mutes or unmutes the stream `index`; false when the server refused or could not be reached.
    virtual bool setMuted(quint32 index, bool muted) = 0;

    // The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio service).
    static std::unique_ptr<PlaybackStreams> create();
};
