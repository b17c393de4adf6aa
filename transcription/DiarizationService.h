#pragma once

#include "library/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <stop_token>
#include <vector>

namespace diarization {
class Diarizer;
}

// One speaker's stretch of a recording, as diarization found it.
struct SpeakerSegment {
    QString speakerId;  // "Speaker " and digits, see speakerLabel()
    double start = 0;   // seconds from the start of the audio
    double end = 0;
    bool operator==(const SpeakerSegment&) const = default;
};

size_t qHash(const SpeakerSegment& value, size_t seed = 0) noexcept;

// The label stored for a diarizer's own speaker id: "Speaker " and the id's
// digits (any Unicode digits, in order); "Speaker ?" for an empty id; an id
// without digits unchanged.
QString speakerLabel(const QString& diarizerId);

// Who spoke when in one meeting; one service per transcription job, dropped
// with it. Lives on the main thread; the diarization itself runs on the worker
// pool and returns there. One call at a time per instance.
class DiarizationService {
public:
    // `threads` <= 0: one per hardware thread.
    explicit DiarizationService(int threads = 0);
    ~DiarizationService();

    // Makes the diarizer ready once; a second call does nothing. Our diarizer
    // needs no downloaded model, so this cannot fail.
    QCoro::Task<> prepare();

    // Speaker turns of 16 kHz mono samples, sorted by start (stable). Throws
    // DiarizationError::modelUnavailable when no diarizer could be made ready,
    // diarization::Cancelled once `stop` is requested.
    QCoro::Task<QList<SpeakerSegment>> diarize(std::vector<float> samples, std::stop_token stop = {});
    // The same on a service of its own, made for this one call.
    static QCoro::Task<QList<SpeakerSegment>> diarizeOnce(std::vector<float> samples, std::stop_token stop = {});

    // The file's audio as 16 kHz mono samples, decoded on the worker pool so the
    // main thread stays free; throws DiarizationError::audioLoadFailed.
    static QCoro::Task<std::vector<float>> loadSamples(QString path);
    // The same on the calling thread, for tools that have no event loop.
    static std::vector<float> readSamples(const QString& path);

    // Each transcript segment takes the speaker it overlaps most (the earliest
    // on a tie), or, without any positive overlap, the speaker whose midpoint is
    // nearest its own; other fields stay. No speakers: the segments unchanged.
    static QList<TranscriptSegment> assignSpeakers(QList<TranscriptSegment> segments,
                                                   const QList<SpeakerSegment>& speakers);

private:
    int m_threads;
    std::shared_ptr<diarization::Diarizer> m_diarizer;
};
