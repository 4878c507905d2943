#include "platform/pulse/PulsePlaybackStreams.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

std::unique_ptr<PlaybackStreams> PlaybackStreams::create()
{
    return std::make_unique<PulsePlaybackStreams>();
}

namespace {
struct SinkInputListRequest
{
    QList<PlaybackStream> streams;
    bool done = false;
    bool failed = false;
};

void collectSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
{
    auto* request = static_cast<SinkInputListRequest*>(userdata);
    if (eol != 0) {
        request->failed = eol < 0;
        request->done = true;
        return;
    }
    PlaybackStream stream;
    stream.index = info->index;
    stream.muted = info->mute != 0;
    if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
        stream.processId = QByteArray(pid).toLongLong();
    if (const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME))
        stream.applicationName = QString::fromUtf8(name);
    request->streams.append(stream);
}

// A request given up on must not call back into request data that is gone.
void finishPulseOperation(pa_operation* operation)
{
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

struct PulseSuccessRequest
{
    bool done = false;
    bool succeeded = false;
};

void notePulseSuccess(pa_context*, int success, void* userdata)
{
    auto* request = static_cast<PulseSuccessRequest*>(userdata);
    request->succeeded = success != 0;
    request->done = true;
}
} // namespace

PulsePlaybackStreams::PulsePlaybackStreams(QByteArray server)
    : m_server(std::move(server))
{ }

PulsePlaybackStreams::~PulsePlaybackStreams()
{
    disconnect();
}

std::optional<QList<PlaybackStream>> PulsePlaybackStreams::list()
{
    const QDeadlineTimer deadline(kRequestTimeoutMs);
    if (!connectIfNeeded(deadline))
        return std::nullopt;
    SinkInputListRequest request;
    pa_operation* operation = pa_context_get_sink_input_info_list(m_context, collectSinkInput, &request);
    if (!operation)
        return std::nullopt;
    const bool finished = runUntil(request.done, deadline);
    finishPulseOperation(operation);
    if (!finished || request.failed)
        return std::nullopt;
    return request.streams;
}

bool PulsePlaybackStreams::setMuted(quint32 index, bool muted)
{
    const QDeadlineTimer deadline(kRequestTimeoutMs);
    if (!connectIfNeeded(deadline))
        return false;
    PulseSuccessRequest request;
    pa_operation* operation
        = pa_context_set_sink_input_mute(m_context, index, muted ? 1 : 0, notePulseSuccess, &request);
    if (!operation)
        return false;
    const bool finished = runUntil(request.done, deadline);
    finishPulseOperation(operation);
    return finished && request.succeeded;
}

bool PulsePlaybackStreams::connectIfNeeded(const QDeadlineTimer& deadline)
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    disconnect();
    m_mainloop = pa_mainloop_new();
    if (!m_mainloop)
        return false;
    m_context = pa_context_new(pa_mainloop_get_api(m_mainloop), "Sayloren");
    if (!m_context) {
        disconnect();
        return false;
    }
    // Never start a sound server of our own: with none running there is nothing to silence.
    if (pa_context_connect(
            m_context, m_server.isEmpty() ? nullptr : m_server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        disconnect();
        return false;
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
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    if (!connected) {
        disconnect();
        return false;
    }
    return true;
}

bool PulsePlaybackStreams::runUntil(const bool& done, const QDeadlineTimer& deadline)
{
    while (!done) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            return false;
        const qint64 remainingMs = deadline.remainingTime();
        if (remainingMs <= 0)
            return false;
        if (pa_mainloop_prepare(m_mainloop, int(remainingMs * 1000)) < 0 || pa_mainloop_poll(m_mainloop) < 0
            || pa_mainloop_dispatch(m_mainloop) < 0)
            return false;
    }
    return true;
}

void PulsePlaybackStreams::disconnect()
{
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
