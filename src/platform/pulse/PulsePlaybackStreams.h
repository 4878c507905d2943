#pragma once

#include "platform/PlaybackStreams.h"

#include <QByteArray>
#include <QDeadlineTimer>

struct pa_context;
struct pa_mainloop;

// Playback streams of a PulseAudio server (or PipeWire's PulseAudio service), through libpulse. The
// connection is made on first use and again after the server went away; it never starts a server.
class PulsePlaybackStreams : public PlaybackStreams
{
public:
    // Each request, the connection included, is given up after this long.
    static constexpr int kRequestTimeoutMs = 2000;

    // `server` as in PULSE_SERVER; empty for the user's default server.
    explicit PulsePlaybackStreams(QByteArray server = {});
    ~PulsePlaybackStreams() override;
    PulsePlaybackStreams(const PulsePlaybackStreams&) = delete;
    PulsePlaybackStreams& operator=(const PulsePlaybackStreams&) = delete;

    std::optional<QList<PlaybackStream>> list() override;
    bool setMuted(quint32 index, bool muted) override;

private:
    bool connectIfNeeded(const QDeadlineTimer& deadline);
    // Runs the main loop until `done` or the deadline; false when the deadline passed or the
    // connection broke first.
    bool runUntil(const bool& done, const QDeadlineTimer& deadline);
    void disconnect();

    QByteArray m_server;
    pa_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
};
