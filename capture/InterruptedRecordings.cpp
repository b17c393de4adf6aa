/*
 * Gives meetings left without endedAt an end taken from their media. Candidates are collected on
 * the calling thread, skipping any meeting under a running capture; their files are probed
 * together on a worker thread. Afterwards each meeting is read from the store again and saved only
 * if it still lacks endedAt, is not capturing, and its file decoded.
 */
#include "capture/InterruptedRecordings.h"

#include "capture/CaptureLog.h"
#include "capture/CaptureManager.h"
#include "library/RecordingStore.h"
#include "platform/Background.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"

#include <QPointer>

#include <cmath>
#include <utility>
#include <vector>

namespace {
// A snapshot of the id and path, so the worker thread needs nothing from the store.
struct Interrupted {
    QUuid id;
    QString mediaPath;
    std::optional<double> playableSeconds;  // filled on the worker thread
};

// How long the file plays, or nothing when it does not decode.
std::optional<double> playableSeconds(const QString& path)
{
    try {
        const MediaInfo info = probeMedia(path);
        // A non-finite or non-positive duration counts as not playable, like a MediaError, and
        // leaves the meeting unchanged.
        if (info.isPlayable && std::isfinite(info.durationSeconds) && info.durationSeconds > 0)
            return info.durationSeconds;
    } catch (const MediaError&) {
    }
    return std::nullopt;
}

std::vector<Interrupted> probed(std::vector<Interrupted> meetings)
{
    for (Interrupted& meeting : meetings)
        meeting.playableSeconds = playableSeconds(meeting.mediaPath);
    return meetings;
}
}

QCoro::Task<> recoverInterruptedRecordings(RecordingStore& store, const CaptureManager& capture)
{
    std::vector<Interrupted> interrupted;
    for (const Recording& recording : store.recordings()) {
        if (!recording.endedAt && !capture.isCapturing(recording.id))
            interrupted.push_back({recording.id, store.mediaPath(recording), std::nullopt});
    }
    if (interrupted.empty())
        co_return;

    // QPointer becomes null if the object is destroyed during the probe, in which case the
    // coroutine returns without touching either object.
    const QPointer<RecordingStore> liveStore(&store);
    const QPointer<const CaptureManager> liveCapture(&capture);
    auto probing = runInBackground([meetings = std::move(interrupted)]() mutable { return probed(std::move(meetings)); });
    const std::vector<Interrupted> checked = co_await probing;
    if (!liveStore || !liveCapture)
        co_return;

    for (const Interrupted& meeting : checked) {
        // Looked up again: the meeting may have been changed or deleted meanwhile.
        std::optional<Recording> recording = store.recording(meeting.id);
        if (!meeting.playableSeconds || !recording || recording->endedAt || capture.isCapturing(meeting.id))
            continue;
        // For example, 83.25 s of media sets endedAt to startedAt plus 83250 ms.
        recording->endedAt = recording->startedAt.addMSecs(std::llround(*meeting.playableSeconds * 1000));
        logCaptureInfo(QStringLiteral("Recovered interrupted recording %1: %2 s of media")
                           .arg(uuidText(meeting.id))
                           .arg(*meeting.playableSeconds, 0, 'f', 1));
        store.save(*recording);
    }
}
