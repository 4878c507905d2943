#pragma once

#include "platform/AudioInput.h"

#include <QByteArray>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The default microphone of a PulseAudio server (or PipeWire's PulseAudio service), recorded as
// 32-bit float at the source's own rate and channel count. Each input holds a connection of its own,
// made by deviceFormat() and given up by stop(), so a take after the server restarted connects to
// the server that runs now. Blocks arrive on the connection's thread.
class PulseAudioInput final : public AudioInput
{
public:
    // Each step (connecting, asking, opening the stream) is given up after this long.
    static constexpr int kRequestTimeoutMs = 2000;

    // `server` as in PULSE_SERVER; empty for the user's default server.
    explicit PulseAudioInput(QByteArray server = {});
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    // The server's default source, or its first microphone when the default is the monitor of an
    // output: a monitor records what is played, never the user.
    Expected<CaptureFormat, Unavailable> deviceFormat() override;
    std::optional<QString> start(int framesPerBuffer, Handler handler) override;
    void stop() override;
    void setOnLost(LostHandler onLost) override { m_onLost = std::move(onLost); }

    // The source chosen by the last deviceFormat().
    const QByteArray& sourceName() const { return m_source; }

private:
    bool connectToServer();
    void disconnectFromServer();
    void endStream();
    // Runs the connection's loop until `done` or the deadline; false on a broken connection or timeout.
    // Called with the loop locked.
    template <typename Done> bool waitLocked(Done done, int timeoutMs);
    void readAvailable();

    QByteArray m_server;
    QByteArray m_source;
    CaptureFormat m_format;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Used on the connection's thread while a stream runs.
    Handler m_handler;
    LostHandler m_onLost;
    qint64 m_framesPerBuffer = 0;
    QByteArray m_pending;
};
