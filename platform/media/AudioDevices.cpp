/*
 * Asks the PulseAudio server, through a private blocking main loop, for its default devices and
 * its sources. One query connects without autospawn, waits for the ready state, and sends the
 * server-info and source-list requests. It then iterates until a counter shows both callbacks are
 * done. The public functions each take a fresh snapshot and pick a source from it. Any failure to
 * reach the server becomes a thrown MediaError.
 */
#include "platform/media/AudioDevices.h"

#include "platform/media/MediaError.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>
#include <QList>

#include <memory>

namespace {
// isMonitor marks a source that records a sink's output rather than an input device.
struct SourceEntry {
    AudioSourceInfo info;
    bool isMonitor = false;
};

struct ServerState {
    QString defaultSink;
    QString defaultSource;
    QList<SourceEntry> sources;
    // Counts requests whose callbacks have not finished yet; the wait loop ends when it reaches
    // zero.
    int pendingOperations = 0;
};

struct MainloopDeleter { void operator()(pa_mainloop* m) const { pa_mainloop_free(m); } };
// Disconnects before dropping the last reference.
struct ContextDeleter {
    void operator()(pa_context* c) const
    {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};

AudioSourceInfo infoOf(const pa_source_info* source)
{
    // Takes the channel count and rate from the source's sample spec; the name is copied as UTF-8.
    return {QString::fromUtf8(source->name), source->sample_spec.channels, static_cast<int>(source->sample_spec.rate)};
}

// One blocking round trip to the server: its defaults and its sources.
std::optional<ServerState> queryServer()
{
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop)
        return std::nullopt;
    // Declared after the loop so it is destroyed first; the context uses the loop's API.
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Mirvel device query"));
    // PA_CONTEXT_NOAUTOSPAWN means no server is started. A refused connection returns nothing,
    // which reachServer turns into MediaError.
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::nullopt;

    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY)
            break;
        // Blocks until the state changes. A failed or terminated context, or a loop error, ends
        // the query.
        if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop.get(), 1, nullptr) < 0)
            return std::nullopt;
    }

    ServerState server;
    // Only requests that were actually sent are counted, so a refused request cannot leave the
    // wait hanging. Unreferencing drops only this handle; the callback still runs.
    const auto track = [&server](pa_operation* operation) {
        if (operation) {
            ++server.pendingOperations;
            pa_operation_unref(operation);
        }
    };
    track(pa_context_get_server_info(
        context.get(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* s = static_cast<ServerState*>(data);
            if (info) {
                s->defaultSink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
                s->defaultSource = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
            }
            // Counts down even when info is null, so the wait still ends.
            --s->pendingOperations;
        },
        &server));
    track(pa_context_get_source_info_list(
        context.get(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* s = static_cast<ServerState*>(data);
            // Called once per source, then once with eol set (negative on error). Only that last
            // call counts down.
            if (eol) {
                --s->pendingOperations;
                return;
            }
            s->sources.append({infoOf(info), info->monitor_of_sink != PA_INVALID_INDEX});
        },
        &server));
    // Both callbacks write into `server` while the loop runs, so it must stay alive until the
    // count reaches zero.
    while (server.pendingOperations > 0) {
        if (pa_mainloop_iterate(loop.get(), 1, nullptr) < 0)
            return std::nullopt;
    }
    return server;
}

// The server's state; throws when no server answers.
ServerState reachServer()
{
    std::optional<ServerState> server = queryServer();
    if (!server)
        //: Recording or the microphone check found no sound server to talk to
        throw MediaError(QCoreApplication::translate("AudioDevices",
                                                     "The sound server (PipeWire or PulseAudio) can't be reached, so "
                                                     "there is no sound to record. Start it — for example with "
                                                     "“systemctl --user start pipewire-pulse” — then try again."),
                         MediaError::Kind::soundServerUnreachable);
    return std::move(*server);
}
}

std::optional<AudioSourceInfo> AudioDevices::systemOutputMonitor()
{
    const ServerState server = reachServer();
    if (server.defaultSink.isEmpty())
        return std::nullopt;
    // Looks for the source named after the sink, for example "speakers" gives "speakers.monitor".
    // The match is by exact name, not by the monitor flag.
    const QString monitorName = server.defaultSink + QStringLiteral(".monitor");
    for (const SourceEntry& source : server.sources) {
        if (source.info.name == monitorName)
            return source.info;
    }
    return std::nullopt;
}

// Two passes over the snapshot. The first looks for the default source if it is a real input. The
// second takes the first non-monitor source in the server's order. If the default is a monitor,
// the first pass finds nothing and the second decides.
std::optional<AudioSourceInfo> AudioDevices::microphone()
{
    const ServerState server = reachServer();
    for (const SourceEntry& source : server.sources) {
        if (!source.isMonitor && source.info.name == server.defaultSource)
            return source.info;
    }
    for (const SourceEntry& source : server.sources) {
        if (!source.isMonitor)
            return source.info;
    }
    return std::nullopt;
}
