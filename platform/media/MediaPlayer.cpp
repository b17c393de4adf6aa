/*
 * Plays a file through a libmpv handle and draws its video in software into QImages through an mpv
 * render context. The constructor configures and initializes mpv, observes time-pos, duration and
 * pause, and turns mpv's wakeup and frame-update callbacks into queued calls on this object's
 * thread. load probes the file to learn its tracks, sets a lavfi-complex graph that mixes the
 * audio tracks, then loads the file paused. drainEvents copies property changes into the cached
 * values the getters report and emits the change signals. If mpv cannot be created or initialized,
 * m_mpv stays null and calls that would reach mpv do nothing.
 */
#include "platform/media/MediaPlayer.h"

#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QMetaObject>

#include <clocale>

namespace {
// One audio output for every audio track: amix adds the tracks without
// lowering each, so a lone voice keeps its level.
QByteArray mixGraph(const MediaInfo& info)
{
    // Zero or one audio track gets an empty graph; load still sets it, so a graph left from the
    // previous file does not carry over.
    if (info.audioTracks < 2)
        return {};
    QByteArray graph;
    // Labels run from aid1 to aidN, e.g. two tracks give
    // "[aid1][aid2]amix=inputs=2:normalize=0[ao]".
    for (int track = 1; track <= info.audioTracks; ++track)
        graph += "[aid" + QByteArray::number(track) + "]";
    graph += "amix=inputs=" + QByteArray::number(info.audioTracks) + ":normalize=0[ao]";
    // The null filter links the first video track to the video output [vo], so the picture is kept
    // alongside the mixed audio.
    if (info.videoTracks > 0)
        graph += ";[vid1]null[vo]";
    return graph;
}

// A probe error gives a default MediaInfo with no tracks, so load still opens the file, with no
// mix graph and hasVideo false.
MediaInfo probeQuietly(const QString& path)
{
    try {
        return probeMedia(path);
    } catch (const MediaError&) {
        return {};
    }
}
}

// Runs when m_mpv is destroyed, after the destructor body has removed both callbacks and freed the
// render context.
void MediaPlayer::HandleDeleter::operator()(mpv_handle* handle) const
{
    mpv_terminate_destroy(handle);
}

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent)
{
    // libmpv refuses to start unless numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv.reset(mpv_create());
    if (!m_mpv)
        return;
    mpv_handle* mpv = m_mpv.get();
    // Options are set before mpv_initialize: output through the render API, no hardware decoding,
    // start paused, hold the last frame at the end, stay alive without a file, and no terminal,
    // key bindings, on-screen controller, downloader, scripts or user config, so only this class
    // drives playback.
    for (const auto& [name, value] : {std::pair{"vo", "libmpv"}, {"hwdec", "no"}, {"pause", "yes"},
                                      {"keep-open", "yes"}, {"idle", "yes"}, {"terminal", "no"},
                                      {"input-default-bindings", "no"}, {"osc", "no"}, {"ytdl", "no"},
                                      {"load-scripts", "no"}, {"config", "no"}, {"audio-client-name", "Mirvel"}})
        mpv_set_option_string(mpv, name, value);
    // On failure the handle is destroyed through HandleDeleter, and later calls see no player.
    if (mpv_initialize(mpv) < 0) {
        m_mpv.reset();
        return;
    }
    // All three use reply id 0; drainEvents tells them apart by name and format.
    mpv_observe_property(mpv, 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, 0, "pause", MPV_FORMAT_FLAG);
    // The callback runs on an mpv thread, so it only queues drainEvents onto this object's thread,
    // where events are read.
    mpv_set_wakeup_callback(
        mpv,
        [](void* self) {
            QMetaObject::invokeMethod(static_cast<MediaPlayer*>(self), &MediaPlayer::drainEvents, Qt::QueuedConnection);
        },
        this);

    // Software rendering: mpv draws into memory that renderFrame supplies, so no GL context is
    // needed.
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // Without a render context audio still plays, but renderFrame returns null images.
    if (mpv_render_context_create(&m_render, mpv, params) < 0) {
        m_render = nullptr;
        return;
    }
    mpv_render_context_set_update_callback(
        m_render,
        [](void* self) {
            QMetaObject::invokeMethod(static_cast<MediaPlayer*>(self), &MediaPlayer::frameReady, Qt::QueuedConnection);
        },
        this);
}

MediaPlayer::~MediaPlayer()
{
    // The callbacks name this object; they stop before it goes.
    if (m_render) {
        // The render context is freed here in the body, before m_mpv's deleter destroys the handle
        // it was made from.
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
    }
    if (m_mpv)
        mpv_set_wakeup_callback(m_mpv.get(), nullptr, nullptr);
}

void MediaPlayer::command(std::initializer_list<const char*> arguments)
{
    if (!m_mpv)
        return;
    // mpv expects an argument list ending in a null pointer. The command is asynchronous, so a
    // slow loadfile or seek does not block the caller; its reply event is skipped by drainEvents.
    std::vector<const char*> list(arguments);
    list.push_back(nullptr);
    mpv_command_async(m_mpv.get(), 0, list.data());
}

void MediaPlayer::load(const QString& path)
{
    // Position and duration are reset and signalled first, so the view shows 0 even when mpv is
    // missing or the file will not open.
    m_path = path;
    m_position = 0;
    m_duration = 0;
    emit positionChanged();
    emit durationChanged();
    if (!m_mpv)
        return;
    if (path.isEmpty()) {
        m_hasVideo = false;
        command({"stop"});
        return;
    }
    // Probing reads the file here, before mpv opens it; its track counts decide hasVideo and the
    // mix graph.
    const MediaInfo info = probeQuietly(path);
    m_hasVideo = info.videoTracks > 0;
    mpv_set_property_string(m_mpv.get(), "lavfi-complex", mixGraph(info).constData());
    // Pausing before loadfile makes the new file open at its start without playing.
    setPaused(true);
    const QByteArray file = path.toUtf8();
    command({"loadfile", file.constData(), "replace"});
}

void MediaPlayer::setPaused(bool paused)
{
    if (!m_mpv)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv.get(), "pause", MPV_FORMAT_FLAG, &flag);
    // The cached flag changes at once; when mpv later reports the same value, drainEvents sees no
    // change and emits nothing more.
    if (m_paused != paused) {
        m_paused = paused;
        emit pausedChanged();
    }
}

void MediaPlayer::seek(double seconds)
{
    // Negative times clamp to 0, and three decimals keep milliseconds, e.g. 12.3456 becomes
    // "12.346"; exact seeks land on that time, not on a nearby keyframe.
    const QByteArray target = QByteArray::number(std::max(0.0, seconds), 'f', 3);
    command({"seek", target.constData(), "absolute+exact"});
}

void MediaPlayer::setVolume(int volume)
{
    // Clamped and stored even without mpv, e.g. 150 is kept as 100.
    m_volume = std::clamp(volume, 0, 100);
    if (!m_mpv)
        return;
    double value = m_volume;
    mpv_set_property(m_mpv.get(), "volume", MPV_FORMAT_DOUBLE, &value);
}

QImage MediaPlayer::renderFrame(QSize size)
{
    if (!m_render || !m_hasVideo || size.isEmpty())
        return {};
    // Its returned flags are not checked, so a frame is drawn on every call.
    mpv_render_context_update(m_render);
    // RGBX8888 stores R, G, B and an unused byte, the same layout as mpv's rgb0; the stride comes
    // from the QImage because its rows may be padded.
    QImage frame(size, QImage::Format_RGBX8888);
    int pixels[2] = {size.width(), size.height()};
    size_t stride = static_cast<size_t>(frame.bytesPerLine());
    char format[] = "rgb0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, pixels},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, frame.bits()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(m_render, params) < 0)
        return {};
    return frame;
}

void MediaPlayer::drainEvents()
{
    if (!m_mpv)
        return;
    while (true) {
        // A timeout of 0 reads without waiting until the queue is empty, so one queued call
        // handles every wakeup so far, and extra queued calls return at once.
        mpv_event* event = mpv_wait_event(m_mpv.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        if (event->event_id != MPV_EVENT_PROPERTY_CHANGE)
            continue;
        const auto* property = static_cast<mpv_event_property*>(event->data);
        const QByteArray name(property->name);
        // A property reported in any other format, as when it is unavailable, is ignored and the
        // cached value stays.
        if (property->format == MPV_FORMAT_DOUBLE) {
            const double value = *static_cast<double*>(property->data);
            if (name == "time-pos" && value != m_position) {
                m_position = value;
                emit positionChanged();
            } else if (name == "duration" && value != m_duration) {
                m_duration = value;
                emit durationChanged();
            }
        } else if (property->format == MPV_FORMAT_FLAG && name == "pause") {
            // A flag property arrives as an int.
            const bool paused = *static_cast<int*>(property->data) != 0;
            if (paused != m_paused) {
                m_paused = paused;
                emit pausedChanged();
            }
        }
    }
}
