/*
 * Lists and mutes the playback streams of the sound server, which PulseAudio calls sink inputs.
 * Each call takes the context from the shared connection, sends one request with a result struct
 * on the stack, and waits in finish() until the callback marks that struct done.
 */
#include "platform/pulse/PulsePlaybackStreams.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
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
    // PulseAudio calls this once for each stream with `eol` at 0, then a last time with a positive
    // value at the end of the list or a negative one on an error. That last call carries no
    // stream, so `info` must not be read.
    if (eol != 0) {
        request->failed = eol < 0;
        request->done = true;
        return;
    }
    PlaybackStream stream;
    stream.index = info->index;
    stream.muted = info->mute != 0;
    // A client need not set these properties; a missing one leaves the field at its default.
    if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
        stream.processId = QByteArray(pid).toLongLong();
    if (const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME))
        stream.applicationName = QString::fromUtf8(name);
    request->streams.append(stream);
}
} // namespace

PulsePlaybackStreams::PulsePlaybackStreams(QByteArray server)
    : m_connection(std::move(server))
{ }

std::optional<QList<PlaybackStream>> PulsePlaybackStreams::list()
{
    // One deadline covers connecting and asking: if the connection takes 500 ms, the request has
    // 1500 ms left.
    const QDeadlineTimer deadline(kRequestTimeoutMs);
    pa_context* context = m_connection.context(deadline);
    if (!context)
        return std::nullopt;
    SinkInputListRequest request;
    if (!m_connection.finish(
            pa_context_get_sink_input_info_list(context, collectSinkInput, &request), request.done, deadline)
        || request.failed)
        return std::nullopt;
    return request.streams;
}

bool PulsePlaybackStreams::setMuted(quint32 index, bool muted)
{
    const QDeadlineTimer deadline(kRequestTimeoutMs);
    pa_context* context = m_connection.context(deadline);
    if (!context)
        return false;
    PulseSuccessRequest request;
    return m_connection.finish(
               pa_context_set_sink_input_mute(context, index, muted ? 1 : 0, PulseSuccessRequest::callback, &request),
               request.done, deadline)
        && request.succeeded;
}
