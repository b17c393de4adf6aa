/*
 * Wraps a diarizer that prepare() creates on first use. diarize() runs it on the background pool
 * and turns its numbered speaker turns into labelled SpeakerSegments sorted by start. readSamples
 * and loadSamples decode a file, mapping MediaError or empty audio to DiarizationError.
 * assignSpeakers then labels transcript segments from those turns.
 */
#include "transcription/DiarizationService.h"

#include "engines/diarization/Diarizer.h"
#include "platform/Background.h"
#include "platform/media/MediaError.h"
#include "transcription/AudioSamples.h"
#include "transcription/DiarizationError.h"

#include <QThread>

#include <algorithm>
#include <cmath>

size_t qHash(const SpeakerSegment& value, size_t seed) noexcept
{
    // operator== treats -0.0 and 0.0 as equal, so both are hashed as 0.0 to keep equal values
    // hashing alike.
    return qHashMulti(seed, value.speakerId, value.start == 0 ? 0.0 : value.start, value.end == 0 ? 0.0 : value.end);
}

QString speakerLabel(const QString& diarizerId)
{
    QString digits;
    for (const QChar c : diarizerId)
        if (c.isNumber())
            digits += c;
    if (!digits.isEmpty())
        return QStringLiteral("Speaker ") + digits;
    if (diarizerId.isEmpty())
        return QStringLiteral("Speaker ?");
    return diarizerId;
}

DiarizationService::DiarizationService(int threads) : m_threads(threads) {}
DiarizationService::~DiarizationService() = default;

QCoro::Task<> DiarizationService::prepare()
{
    if (m_diarizer)
        co_return;
    diarization::DiarizerOptions options;
    options.threads = m_threads > 0 ? m_threads : std::max(QThread::idealThreadCount(), 1);
    m_diarizer = diarization::makeClassicDiarizer(options);
    co_return;
}

QCoro::Task<QList<SpeakerSegment>> DiarizationService::diarize(std::vector<float> samples, std::stop_token stop)
{
    co_await prepare();
    if (!m_diarizer)
        throw DiarizationError::modelUnavailable(QStringLiteral("diarizer failed to initialize"));
    // The lambda holds its own copy of the shared pointer, so the diarizer outlives the service
    // while background work still uses it.
    std::shared_ptr<diarization::Diarizer> diarizer = m_diarizer;
    auto work = runInBackground(
        [diarizer, samples = std::move(samples), stop] { return diarizer->diarize(samples, stop); });
    const std::vector<diarization::SpeakerTurn> turns = co_await work;
    QList<SpeakerSegment> segments;
    segments.reserve(qsizetype(turns.size()));
    for (const diarization::SpeakerTurn& turn : turns)
        segments.append({speakerLabel(QString::number(turn.speaker)), turn.start, turn.end});
    // stable_sort keeps the diarizer's order for turns that start at the same time.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SpeakerSegment& a, const SpeakerSegment& b) { return a.start < b.start; });
    co_return segments;
}

QCoro::Task<QList<SpeakerSegment>> DiarizationService::diarizeOnce(std::vector<float> samples, std::stop_token stop)
{
    // The local service lives in this coroutine's frame until the awaited diarization finishes.
    DiarizationService service;
    auto diarizing = service.diarize(std::move(samples), stop);
    co_return co_await diarizing;
}

QCoro::Task<std::vector<float>> DiarizationService::loadSamples(QString path)
{
    auto work = runInBackground([path] { return readSamples(path); });
    co_return co_await work;
}

std::vector<float> DiarizationService::readSamples(const QString& path)
{
    // The decoder's 16 kHz must match the rate the diarizer expects; a mismatch stops the build.
    static_assert(diarization::sampleRate == 16000);
    std::vector<float> samples;
    try {
        samples = readMonoSamples16k(path);
    } catch (const MediaError& error) {
        throw DiarizationError::audioLoadFailed(error.message());
    }
    if (samples.empty())
        throw DiarizationError::audioLoadFailed(QStringLiteral("empty or unreadable audio"));
    return samples;
}

QList<TranscriptSegment> DiarizationService::assignSpeakers(QList<TranscriptSegment> segments,
                                                            const QList<SpeakerSegment>& speakers)
{
    if (speakers.isEmpty())
        return segments;
    for (TranscriptSegment& segment : segments) {
        const SpeakerSegment* chosen = nullptr;
        double mostOverlap = 0;
        for (const SpeakerSegment& speaker : speakers) {
            // Disjoint spans give a negative overlap. Only an overlap strictly above the best so
            // far, which starts at 0, wins, so the earliest speaker keeps a tie. For example,
            // segment 2–6 against A 0–3 (overlap 1) and B 3–8 (overlap 3) picks B.
            const double overlap = std::min(segment.end, speaker.end) - std::max(segment.start, speaker.start);
            if (overlap > mostOverlap) {
                mostOverlap = overlap;
                chosen = &speaker;
            }
        }
        // With no positive overlap, the speaker with the nearest midpoint wins, the first on a
        // tie. For example, segment 10–11 (midpoint 10.5) against A 0–4 (midpoint 2) and B 12–14
        // (midpoint 13) picks B.
        if (!chosen) {
            const double middle = (segment.start + segment.end) / 2;
            chosen = &speakers.first();
            double nearest = std::abs((chosen->start + chosen->end) / 2 - middle);
            for (const SpeakerSegment& speaker : speakers) {
                const double distance = std::abs((speaker.start + speaker.end) / 2 - middle);
                if (distance < nearest) {
                    nearest = distance;
                    chosen = &speaker;
                }
            }
        }
        segment.speakerId = chosen->speakerId;
    }
    return segments;
}
