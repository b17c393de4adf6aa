#include "engines/diarization/PitchEmbedder.h"

#include <algorithm>
#include <cmath>

namespace diarization {
namespace {

constexpr float lowestSemitone = -12;  // 50 Hz
constexpr float binWidth = 2;
// A group's own frames outweigh the recording's pitch from this many on.
constexpr double priorFrames = 30;
// Two voices' pitch differs by more than this, unless they are close in
// pitch; one voice's pitch, by less than this between what it says in one
// stretch and another (see PitchSplit).
constexpr double threshold = 0.25;

}

PitchEmbedder::PitchEmbedder(const PitchTrack& pitch, const FrameRanges& speech)
    : m_pitch(pitch), m_recording(bins, 0.0f)
{
    double total = 0;
    for (const FrameRange& r : speech)
        for (std::size_t f = r.begin; f < r.end; ++f)
            if (m_pitch.voiced(f)) {
                add(f, m_recording.data());
                total += 1;
            }
    for (float& share : m_recording)
        share = total > 0 ? float(share / total) : 1.0f / bins;
}

void PitchEmbedder::add(std::size_t frame, float* histogram) const
{
    const float at = std::clamp((m_pitch.semitones[frame] - lowestSemitone) / binWidth, 0.0f, float(bins - 1));
    const int low = std::min(int(at), bins - 2);
    const float upper = at - float(low);
    histogram[low] += 1 - upper;
    histogram[low + 1] += upper;
}

Embeddings PitchEmbedder::embed(const Features&, const FrameRanges& pieces, engines::ThreadPool& pool) const
{
    Embeddings embeddings;
    embeddings.dim = bins;
    embeddings.values.assign(pieces.size() * embeddings.dim, 0.0f);
    pool.parallelBlocks(pieces.size(), 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            for (std::size_t f = pieces[i].begin; f < pieces[i].end; ++f)
                if (m_pitch.voiced(f))
                    add(f, embeddings.values.data() + i * embeddings.dim);
    });
    return embeddings;
}

void PitchEmbedder::place(std::span<const float> sum, std::span<float> point) const
{
    double total = 0;
    for (float v : sum)
        total += v;
    for (std::size_t k = 0; k < sum.size(); ++k)
        point[k] = float(std::sqrt((sum[k] + priorFrames * m_recording[k]) / (total + priorFrames)));
}

double PitchEmbedder::sameSpeakerDistance() const
{
    return threshold;
}

}
