#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

// A blocking client connection to a PulseAudio server (or PipeWire's PulseAudio service), made on
// first use and again after the server went away; it never starts a server. Used on one thread.
class PulseConnection
{
public:
    // Each request, the connection included, is given up after this long.
    static constexpr int kRequestTimeoutMs = 2000;

    // `server` as in PULSE_SERVER; empty for the user's default server.
    explicit PulseConnection(QByteArray server = {});
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The ready context; null when the server cannot be reached before the deadline.
    pa_context* context(const QDeadlineTimer& deadline);
    // Runs the main loop until `done` or the deadline; false when the deadline passed or the
    // connection broke first.
    bool runUntil(const bool& done, const QDeadlineTimer& deadline);
    // Runs `operation` (null when it could not be sent) until `done`, then lets it go; a request
    // given up on never calls back into request data that is gone.
    bool finish(pa_operation* operation, const bool& done, const QDeadlineTimer& deadline);

private:
    void disconnect();

    QByteArray m_server;
    pa_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
};

// The outcome of a request answered with a success flag.
struct PulseSuccessRequest
{
    bool done = false;
    bool succeeded = false;
    static void callback(pa_context*, int success, void* userdata);
};
