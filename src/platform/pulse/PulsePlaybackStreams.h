#pragma once

#include "platform/PlaybackStreams.h"
#include "platform/pulse/PulseConnection.h"

// Playback streams of a PulseAudio server (or PipeWire's PulseAudio service), through libpulse. The
// connection is made on first use and again after the server went away; it never starts a server.
class PulsePlaybackStreams : public PlaybackStreams
{
public:
    static constexpr int kRequestTimeoutMs = PulseConnection::kRequestTimeoutMs;

    // `server` as in PULSE_SERVER; empty for the user's default server.
    explicit PulsePlaybackStreams(QByteArray server = {});

    std::optional<QList<PlaybackStream>> list() override;
    bool setMuted(quint32 index, bool muted) override;

private:
    PulseConnection m_connection;
};
