/*
 * Records from a microphone of the sound server and hands the audio on as blocks of interleaved
 * float frames. `deviceFormat()` connects, picks a source and remembers its format; `start()`
 * reuses that connection or makes it first, then opens a record stream on the source. libpulse's
 * own thread runs the callbacks, so other threads touch the context and stream under the mainloop
 * lock and wait for a signal. `stop()` ends the stream before the connection, and the handler goes
 * last.
 */
#include "platform/pulse/PulseAudioInput.h"

#include <QList>
#include <algorithm>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <utility>

namespace {
// The 0 means the signalling thread does not wait for the woken one to take the signal. It runs in
// callbacks, where the lock is already held.
void signalLoop(void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

// What the server says of its sources, gathered on the connection's thread.
struct SourceChoice
{
    pa_threaded_mainloop* mainloop = nullptr;
    QByteArray defaultName;
    bool serverDone = false;
    bool listDone = false;
    bool listFailed = false;
    struct Source
    {
        QByteArray name;
        pa_sample_spec spec {};
    };
    QList<Source> microphones;
};

// Lets an operation go once waited for; one given up on is cancelled so it never calls back into
// request data that is gone.
void release(pa_operation* operation)
{
    if (!operation)
        return;
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}
} // namespace

PulseAudioInput::PulseAudioInput(QByteArray server)
    : m_server(std::move(server))
{ }

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

// Call it with the mainloop lock held: the wait gives the lock up while sleeping and has it again
// on return, which lets callbacks run meanwhile. A signal can come from any callback, so `done` is
// tested anew after each one. It is tested before the timeout, so a result that arrives together
// with the expiry still counts.
template <typename Done> bool PulseAudioInput::waitLocked(Done done, int timeoutMs)
{
    struct Timeout
    {
        pa_threaded_mainloop* mainloop;
        bool expired = false;
    } timeout { m_mainloop };
    // A wait has no time limit of its own; this timer signals the loop so that a silent server
    // cannot hold the caller forever.
    pa_time_event* timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* timeout = static_cast<Timeout*>(userdata);
            timeout->expired = true;
            signalLoop(timeout->mainloop);
        },
        &timeout);
    bool finished = false;
    while (!(finished = done())) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (timeout.expired || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            break;
        pa_threaded_mainloop_wait(m_mainloop);
    }
    // The timer points at `timeout` on this stack frame, so it must be freed before returning.
    if (timer)
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(timer);
    return finished;
}

// Leaves either a ready context with its thread running, or neither. The lock is taken once the
// thread runs, and the state callback is set before connecting so that no change goes unsignalled.
bool PulseAudioInput::connectToServer()
{
    disconnectFromServer();
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Sayloren");
    if (!m_context || pa_threaded_mainloop_start(m_mainloop) < 0) {
        disconnectFromServer();
        return false;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* mainloop) { signalLoop(mainloop); }, m_mainloop);
    // Never start a sound server of our own: with none running there is nothing to record.
    const bool connected = pa_context_connect(m_context, m_server.isEmpty() ? nullptr : m_server.constData(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr)
            >= 0
        && waitLocked([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }, kRequestTimeoutMs);
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!connected)
        disconnectFromServer();
    return connected;
}

// Does nothing without a mainloop, so it can be called repeatedly. The callback is cleared first,
// as disconnecting changes the state too.
void PulseAudioInput::disconnectFromServer()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Stopping waits for the loop's thread to end, and that thread needs the lock to get there;
    // holding it here would deadlock.
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

// Ends any running capture, handler included, and asks a fresh connection. On success the
// connection stays open for `start()`; on failure it is closed.
Expected<CaptureFormat, AudioInput::Unavailable> PulseAudioInput::deviceFormat()
{
    stop();
    if (!connectToServer())
        return unexpected(Unavailable::serverUnreachable);

    SourceChoice choice;
    choice.mainloop = m_mainloop;
    pa_threaded_mainloop_lock(m_mainloop);
    // Both requests go out together and share one wait. They may be answered in either order,
    // hence a flag for each.
    pa_operation* server = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* choice = static_cast<SourceChoice*>(userdata);
            if (info && info->default_source_name)
                choice->defaultName = QByteArray(info->default_source_name);
            choice->serverDone = true;
            signalLoop(choice->mainloop);
        },
        &choice);
    pa_operation* sources = pa_context_get_source_info_list(
        m_context,
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* choice = static_cast<SourceChoice*>(userdata);
            if (eol != 0) {
                choice->listFailed = eol < 0;
                choice->listDone = true;
                signalLoop(choice->mainloop);
                return;
            }
            // A monitor records what an output plays, not the user.
            if (info->monitor_of_sink == PA_INVALID_INDEX)
                choice->microphones.append({ QByteArray(info->name), info->sample_spec });
        },
        &choice);
    const bool answered = server && sources
        && waitLocked([&choice] { return choice.serverDone && choice.listDone; }, kRequestTimeoutMs)
        && !choice.listFailed;
    // Released under the lock and before `choice` goes out of scope: after a timeout the callbacks
    // would otherwise write into a dead stack frame.
    release(server);
    release(sources);
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!answered) {
        disconnectFromServer();
        return unexpected(Unavailable::serverUnreachable);
    }

    const SourceChoice::Source* chosen = nullptr;
    for (const SourceChoice::Source& source : std::as_const(choice.microphones)) {
        if (source.name == choice.defaultName)
            chosen = &source;
    }
    // The default is not among the microphones when it is a monitor or the server named none; the
    // first microphone then stands in.
    if (!chosen && !choice.microphones.isEmpty())
        chosen = &choice.microphones.first();
    if (!chosen || !pa_sample_spec_valid(&chosen->spec)) {
        disconnectFromServer();
        return unexpected(Unavailable::noDevice);
    }
    m_source = chosen->name;
    // Recorded as float whatever the source holds: the server converts, the capture reads one format.
    m_format = CaptureFormat { double(chosen->spec.rate), int(chosen->spec.channels),
        CaptureFormat::SampleType::float32, true };
    return m_format;
}

// Returns nothing on success, otherwise a message for the user. After `stop()` the context is
// null, so the source is chosen again; straight after `deviceFormat()` the open connection is
// used.
std::optional<QString> PulseAudioInput::start(int framesPerBuffer, Handler handler)
{
    endStream();
    if (!m_context || m_source.isEmpty()) {
        const Expected<CaptureFormat, Unavailable> format = deviceFormat();
        if (!format)
            return format.error() == Unavailable::noDevice ? QStringLiteral("No input device")
                                                           : QStringLiteral("The sound server cannot be reached");
    }
    // Stored only now because `deviceFormat()` calls `stop()`, which clears the handler. No stream
    // exists yet, so no callback can be reading these members.
    m_handler = std::move(handler);
    m_framesPerBuffer = std::max(1, framesPerBuffer);
    // A partial frame left from the last stream would shift every sample of the new one.
    m_pending.clear();

    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(m_format.sampleRate);
    spec.channels = static_cast<uint8_t>(m_format.channelCount);
    pa_buffer_attr attributes;
    // The value -1 leaves a field to the server. Only `fragsize` is chosen here: 512 frames of 2
    // channels at 4 bytes each ask for 4096 bytes at a time.
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_frame_size(&spec) * m_framesPerBuffer);

    pa_threaded_mainloop_lock(m_mainloop);
    m_stream = pa_stream_new(m_context, "Dictation", &spec, nullptr);
    bool ready = false;
    if (m_stream) {
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* mainloop) { signalLoop(mainloop); }, m_mainloop);
        pa_stream_set_read_callback(
            m_stream, [](pa_stream*, size_t, void* input) { static_cast<PulseAudioInput*>(input)->readAvailable(); },
            this);
        // A take keeps its microphone: once it is gone the server would move the stream to its default
        // source, which may be the monitor of an output.
        ready = pa_stream_connect_record(m_stream, m_source.constData(), &attributes,
                    pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE))
                >= 0
            && waitLocked(
                [this] {
                    const pa_stream_state_t state = pa_stream_get_state(m_stream);
                    return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
                },
                kRequestTimeoutMs)
            && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }
    // Taken while the context still exists, as `stop()` below frees it.
    const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
    if (ready) {
        // From now on a stream that ends was ended by the server: stop() lets this callback go first.
        pa_stream_set_state_callback(
            m_stream,
            [](pa_stream* stream, void* input) {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
                    return;
                // Cleared so that a loss is reported once. `m_onLost` runs on the loop's thread
                // with the lock held, so it must not call `stop()`, which waits for that thread.
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                auto* self = static_cast<PulseAudioInput*>(input);
                if (self->m_onLost)
                    self->m_onLost(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
            },
            this);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!ready) {
        stop();
        return QStringLiteral("The input device could not be opened (%1)").arg(reason);
    }
    return std::nullopt;
}

// Runs on the loop's thread: first it empties the stream into `m_pending`, then cuts that into
// blocks of whole frames. The handler is called from here, so it must not call `stop()` either.
void PulseAudioInput::readAvailable()
{
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(m_stream) > 0) {
        // Size 0 means there is no fragment, and then there is nothing to drop. A hole has a size
        // but no data and must still be dropped for reading to advance.
        if (pa_stream_peek(m_stream, &data, &size) < 0 || size == 0)
            return;
        // A hole (no data for a stretch) is left out: the take holds what the source gave.
        if (data)
            m_pending.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        pa_stream_drop(m_stream);
    }
    const qint64 bytesPerFrame = qint64(sizeof(float)) * m_format.channelCount;
    const qint64 blockBytes = bytesPerFrame * m_framesPerBuffer;
    qint64 offset = 0;
    while (m_pending.size() - offset >= bytesPerFrame) {
        // At most one full block, else the whole frames that remain. With 2 channels and 512
        // frames per block, 5003 bytes give blocks of 4096 and 904 bytes; the last 3 bytes wait
        // for the next call.
        const qint64 take = std::min<qint64>(blockBytes, (m_pending.size() - offset) / bytesPerFrame * bytesPerFrame);
        CapturedBuffer block;
        block.format = m_format;
        block.data = m_pending.mid(offset, take);
        block.frameLength = take / bytesPerFrame;
        m_handler(block);
        offset += take;
    }
    m_pending.remove(0, offset);
}

// Keeps the connection, so `start()` can open another stream on it. Taking the lock also waits out
// a read callback in progress.
void PulseAudioInput::endStream()
{
    if (!m_mainloop || !m_stream)
        return;
    // Its callbacks go first: an end we ask for is no loss, and no block follows it.
    pa_threaded_mainloop_lock(m_mainloop);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseAudioInput::stop()
{
    endStream();
    disconnectFromServer();
    m_handler = {};
}
