/*
 * Lists the microphones of a sound server and reads or changes its default one. Each query takes a
 * context from the one connection, gives libpulse a request struct on the stack together with a
 * callback that fills it, and reads the struct only after `finish` reports success. `sources()` is
 * the base: the listing, the default lookup and the change all start from its filtered result, so
 * they agree on what counts as an input.
 */
#include "platform/pulse/PulseAudioDevices.h"

#include <algorithm>
#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>

std::unique_ptr<AudioDevices> AudioDevices::create()
{
    return std::make_unique<PulseAudioDevices>();
}

namespace {
// `done` is set at the end of the list and on an error alike, so `failed` must be read as well
// before `items` is used.
template <typename Item> struct ListRequest
{
    QList<Item> items;
    bool done = false;
    bool failed = false;
};

struct ServerInfoRequest
{
    std::optional<QByteArray> defaultSource;
    bool done = false;
};
} // namespace

PulseAudioDevices::PulseAudioDevices(QByteArray server)
    : m_connection(std::move(server))
{ }

// No value means the server could not be asked; an empty list means it answered and has no
// microphone. One deadline covers both connecting and the answer.
std::optional<QList<PulseAudioDevices::Source>> PulseAudioDevices::sources()
{
    const QDeadlineTimer deadline(PulseConnection::kRequestTimeoutMs);
    pa_context* context = m_connection.context(deadline);
    if (!context)
        return std::nullopt;
    ListRequest<Source> request;
    // Runs once per source with `eol` 0, then once more with a nonzero `eol`, when `info` must not
    // be read. The strings are libpulse's own, so they are copied here.
    auto collect = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* request = static_cast<ListRequest<Source>*>(userdata);
        if (eol != 0) {
            request->failed = eol < 0;
            request->done = true;
            return;
        }
        // A monitor records what an output plays; it is no input of its own.
        if (info->monitor_of_sink != PA_INVALID_INDEX)
            return;
        const QString description = QString::fromUtf8(info->description ? info->description : "");
        request->items.append({ info->index, QByteArray(info->name),
            description.isEmpty() ? QString::fromUtf8(info->name) : description });
    };
    if (!m_connection.finish(pa_context_get_source_info_list(context, collect, &request), request.done, deadline)
        || request.failed)
        return std::nullopt;
    return request.items;
}

std::optional<QByteArray> PulseAudioDevices::defaultSourceName()
{
    const QDeadlineTimer deadline(PulseConnection::kRequestTimeoutMs);
    pa_context* context = m_connection.context(deadline);
    if (!context)
        return std::nullopt;
    ServerInfoRequest request;
    auto collect = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* request = static_cast<ServerInfoRequest*>(userdata);
        if (info && info->default_source_name)
            request->defaultSource = QByteArray(info->default_source_name);
        request->done = true;
    };
    if (!m_connection.finish(pa_context_get_server_info(context, collect, &request), request.done, deadline))
        return std::nullopt;
    return request.defaultSource;
}

std::optional<QList<AudioInputDeviceInfo>> PulseAudioDevices::inputDevices()
{
    const std::optional<QList<Source>> all = sources();
    if (!all)
        return std::nullopt;
    QList<AudioInputDeviceInfo> devices;
    for (const Source& source : *all)
        devices.append({ source.index, source.description });
    return devices;
}

// The server gives its default by name, so the index is found by matching. A default that is a
// monitor is missing from `sources()` and gives no value.
std::optional<quint32> PulseAudioDevices::defaultInputDevice()
{
    const std::optional<QByteArray> name = defaultSourceName();
    const std::optional<QList<Source>> all = name ? sources() : std::nullopt;
    if (!all)
        return std::nullopt;
    for (const Source& source : *all) {
        if (source.name == *name)
            return source.index;
    }
    return std::nullopt;
}

bool PulseAudioDevices::setDefaultInputDevice(quint32 id)
{
    const std::optional<QList<Source>> all = sources();
    if (!all)
        return false;
    // The server takes a name, not an index. With sources 1 and 5, id 3 finds nothing and the
    // default stays as it is.
    const auto source = std::find_if(all->begin(), all->end(), [id](const Source& s) { return s.index == id; });
    if (source == all->end())
        return false;
    const QDeadlineTimer deadline(PulseConnection::kRequestTimeoutMs);
    pa_context* context = m_connection.context(deadline);
    if (!context)
        return false;
    PulseSuccessRequest request;
    return m_connection.finish(pa_context_set_default_source(
                                   context, source->name.constData(), PulseSuccessRequest::callback, &request),
               request.done, deadline)
        && request.succeeded;
}
