#include "engines/diarization/PitchSplit.h"

#include "engines/diarization/ClusterMembers.h"
#include "engines/diarization/TurnTaking.h"

#include <algorithm>
#include <cmath>

namespace diarization {
namespace {

// About 20 s of speech: fewer pieces part by chance.
constexpr std::size_t fewestPieces = 16;
// A piece's pitch counts from this many voiced frames on.
constexpr double fewestVoicedFrames = 10;
constexpr int rounds = 8;
// Measured on generated dialogues, meetings and monologues: two recorded
// voices of close timbre part into halves over 0.75 apart in timbre, and
// those of close pitch too, under 0.3 apart in pitch, over 1.0 apart in
// timbre. One voice parted into its lower and higher sentences stays under
// 0.55 apart in timbre (0.75 in 10 dB of noise, but then under 0.25 in
// pitch), and parted by what it says, under 0.25 in pitch. Timbre distances
// are those of the pieces' points of the timbre embedder; pitch distances,
// its own. In babble 20 dB below the speech, two women of close pitch part
// only 0.64-0.81 apart in timbre with a model of their cluster alone (less
// with the whole meeting's, whose split of them is rougher); then it takes
// their plain turn-taking (see partsPlainlyTakeTurns) to keep them apart. One
// voice's lower and higher sentences in 10 dB of babble did not part so.
constexpr double smallestPart = 0.2;
constexpr double timbreApart = 0.7;
constexpr double timbreApartAlone = 0.95;
constexpr double timbreApartTakingTurns = 0.6;
// Small parts lie farther apart by chance: the timbre distances asked for
// grow by this over each part's weight (its frames, the clearer the more).
constexpr double smallPartAllowance = 25;

double squaredDistance(std::span<const float> a, std::span<const float> b)
{
    double d = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        d += double(a[k] - b[k]) * (a[k] - b[k]);
    return d;
}

// A piece's mean pitch bin, or a negative number when it has too few voiced frames.
double meanBin(const float* histogram)
{
    double frames = 0, sum = 0;
    for (int k = 0; k < PitchEmbedder::bins; ++k) {
        frames += histogram[k];
        sum += k * double(histogram[k]);
    }
    return frames >= fewestVoicedFrames ? sum / frames : -1;
}

struct Part {
    std::vector<float> timbreSum, pitchSum, timbrePoint, pitchPoint;
    double weight = 0;
};

class TwoParts {
public:
    TwoParts(const Embeddings& timbre, const SegmentEmbedder& timbreEmbedder, const Embeddings& pitch,
             const PitchEmbedder& pitchEmbedder, const std::vector<std::size_t>& members, FrameRanges pieces)
        : m_timbre(timbre), m_timbreEmbedder(timbreEmbedder), m_pitch(pitch), m_pitchEmbedder(pitchEmbedder),
          m_members(members), m_pieces(std::move(pieces)), m_part(members.size(), 0)
    {
    }

    // Lower and higher pieces either side of the cluster's median pitch;
    // false when too few pieces are voiced.
    bool seedByPitch()
    {
        std::vector<double> bins;
        for (std::size_t i : m_members)
            if (const double b = meanBin(m_pitch.at(i)); b >= 0)
                bins.push_back(b);
        if (bins.size() < fewestPieces)
            return false;
        auto middle = bins.begin() + std::ptrdiff_t(bins.size() / 2);
        std::nth_element(bins.begin(), middle, bins.end());
        for (std::size_t m = 0; m < m_members.size(); ++m)
            m_part[m] = meanBin(m_pitch.at(m_members[m])) > *middle ? 1 : 0;
        return true;
    }

    // Moves each piece to the part it lies nearer, in timbre and pitch at once.
    void refine()
    {
        for (int round = 0; round < rounds; ++round) {
            measure();
            bool moved = false;
            std::vector<float> timbre(m_timbre.dim), pitch(m_pitch.dim);
            for (std::size_t m = 0; m < m_members.size(); ++m) {
                m_timbreEmbedder.place({m_timbre.at(m_members[m]), m_timbre.dim}, timbre);
                m_pitchEmbedder.place({m_pitch.at(m_members[m]), m_pitch.dim}, pitch);
                double distance[2];
                for (int p = 0; p < 2; ++p)
                    distance[p] = squaredDistance(timbre, m_parts[p].timbrePoint) + squaredDistance(pitch, m_parts[p].pitchPoint);
                const int nearer = distance[1] < distance[0] ? 1 : 0;
                moved |= nearer != m_part[m];
                m_part[m] = nearer;
            }
            if (!moved)
                break;
        }
        measure();
    }

    bool twoVoices(TimbreModel model) const
    {
        const double total = m_parts[0].weight + m_parts[1].weight;
        const double timbre = squaredDistance(m_parts[0].timbrePoint, m_parts[1].timbrePoint);
        const double pitch = squaredDistance(m_parts[0].pitchPoint, m_parts[1].pitchPoint);
        const double allowance = smallPartAllowance * (1 / m_parts[0].weight + 1 / m_parts[1].weight);
        const bool apart = (timbre > timbreApart + allowance && pitch > m_pitchEmbedder.sameSpeakerDistance())
                           || timbre > timbreApartAlone + allowance
                           || (model == TimbreModel::clusterAlone && timbre > timbreApartTakingTurns + allowance
                               && partsPlainlyTakeTurns(m_part, m_pieces));
        const bool large = std::min(m_parts[0].weight, m_parts[1].weight) >= smallestPart * total
                           || (speaksLongEnoughAlone(m_part, 0, m_pieces) && speaksLongEnoughAlone(m_part, 1, m_pieces));
        return large && apart && partsTakeTurns(m_part, m_pieces);
    }

    int partOf(std::size_t m) const { return m_part[m]; }

private:
    void measure()
    {
        for (Part& part : m_parts) {
            part.timbreSum.assign(m_timbre.dim, 0.0f);
            part.pitchSum.assign(m_pitch.dim, 0.0f);
            part.timbrePoint.assign(m_timbre.dim, 0.0f);
            part.pitchPoint.assign(m_pitch.dim, 0.0f);
            part.weight = 0;
        }
        for (std::size_t m = 0; m < m_members.size(); ++m) {
            Part& part = m_parts[m_part[m]];
            const float* timbre = m_timbre.at(m_members[m]);
            for (std::size_t k = 0; k < m_timbre.dim; ++k) {
                part.timbreSum[k] += timbre[k];
                part.weight += timbre[k];
            }
            const float* pitch = m_pitch.at(m_members[m]);
            for (std::size_t k = 0; k < m_pitch.dim; ++k)
                part.pitchSum[k] += pitch[k];
        }
        for (Part& part : m_parts) {
            m_timbreEmbedder.place(part.timbreSum, part.timbrePoint);
            m_pitchEmbedder.place(part.pitchSum, part.pitchPoint);
        }
    }

    const Embeddings& m_timbre;
    const SegmentEmbedder& m_timbreEmbedder;
    const Embeddings& m_pitch;
    const PitchEmbedder& m_pitchEmbedder;
    const std::vector<std::size_t>& m_members;
    FrameRanges m_pieces;  // the members' own, in their order
    std::vector<int> m_part;
    Part m_parts[2];
};

}

std::vector<int> splitByPitch(const Embeddings& timbre, const SegmentEmbedder& timbreEmbedder,
                              const Embeddings& pitch, const PitchEmbedder& pitchEmbedder, const FrameRanges& pieces,
                              std::vector<int> cluster, int maxClusters, TimbreModel model)
{
    int clusters = clusterCount(cluster);
    const int original = clusters;
    for (int c = 0; c < original && clusters < maxClusters; ++c) {
        const std::vector<std::size_t> members = membersOf(cluster, c);
        if (members.size() < fewestPieces)
            continue;
        TwoParts parts(timbre, timbreEmbedder, pitch, pitchEmbedder, members, piecesOf(members, pieces));
        if (!parts.seedByPitch())
            continue;
        parts.refine();
        if (!parts.twoVoices(model))
            continue;
        for (std::size_t m = 0; m < members.size(); ++m)
            if (parts.partOf(m) == 1)
                cluster[members[m]] = clusters;
        ++clusters;
    }
    return numberedByFirstAppearance(cluster);
}

}
