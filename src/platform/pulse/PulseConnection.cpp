/*
 * Turns libpulse's asynchronous requests into blocking calls by driving its main loop by hand. A
 * caller takes the context from context(), sends a request on it and passes the operation to
 * finish(), which turns the loop through runUntil() until the request's callback sets a flag. The
 * callbacks run on the calling thread while the loop is turned, so a plain bool is enough to
 * signal the end.
 */
#include "platform/pulse/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

PulseConnection::PulseConnection(QByteArray server)
    : m_server(std::move(server))
{ }

PulseConnection::~PulseConnection()
{
    disconnect();
}

pa_context* PulseConnection::context(const QDeadlineTimer& deadline)
{
    if (m_context) {
        // A server that went away since the last request left its hang-up unread on the socket;
        // taking it in now, without waiting, keeps the next request off a dead connection.
        pa_mainloop_iterate(m_mainloop, 0, nullptr);
        if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
            return m_context;
    }
    // Clears what is left of a broken connection; on first use both pointers are null and this
    // does nothing.
    disconnect();
    m_mainloop = pa_mainloop_new();
    if (!m_mainloop)
        return nullptr;
    m_context = pa_context_new(pa_mainloop_get_api(m_mainloop), "Sayloren");
    if (!m_context) {
        disconnect();
        return nullptr;
    }
    // Never start a sound server of our own: with none running there is nothing to ask.
    if (pa_context_connect(
            m_context, m_server.isEmpty() ? nullptr : m_server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        disconnect();
        return nullptr;
    }
    bool ready = false;
    pa_context_set_state_callback(
        m_context,
        [](pa_context* context, void* userdata) {
            if (pa_context_get_state(context) == PA_CONTEXT_READY)
                *static_cast<bool*>(userdata) = true;
        },
        &ready);
    const bool connected = runUntil(ready, deadline);
    // The callback holds the address of the local `ready`, so it is detached on success and
    // failure alike before that variable goes.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    if (!connected) {
        disconnect();
        return nullptr;
    }
    return m_context;
}

bool PulseConnection::runUntil(const bool& done, const QDeadlineTimer& deadline)
{
    while (!done) {
        // A refused or lost connection does not set `done`, so without this check the loop would
        // go on until the deadline.
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            return false;
        const qint64 remainingMs = deadline.remainingTime();
        if (remainingMs <= 0)
            return false;
        // The wait is given in microseconds: 1500 ms left becomes 1500000.
        if (pa_mainloop_prepare(m_mainloop, int(remainingMs * 1000)) < 0 || pa_mainloop_poll(m_mainloop) < 0
            || pa_mainloop_dispatch(m_mainloop) < 0)
            return false;
    }
    return true;
}

bool PulseConnection::finish(pa_operation* operation, const bool& done, const QDeadlineTimer& deadline)
{
    if (!operation)
        return false;
    const bool finished = runUntil(done, deadline);
    // After a timeout the answer could still come; cancelling stops the callback from writing into
    // the caller's request.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

void PulseConnection::disconnect()
{
    // The context works through the main loop's API, so it must go before the loop is freed.
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_mainloop) {
        pa_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
    }
}

void PulseSuccessRequest::callback(pa_context*, int success, void* userdata)
{
    auto* request = static_cast<PulseSuccessRequest*>(userdata);
    request->succeeded = success != 0;
    request->done = true;
}
