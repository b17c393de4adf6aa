#include "DiarizationErrorRate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

constexpr double step = 0.01;

long frameOf(double seconds) { return std::lround(seconds / step); }

struct Matrix {
    int rows = 0, columns = 0;
    std::vector<long> cells;
    long& at(int r, int c) { return cells[std::size_t(r * columns + c)]; }
};

// The largest total agreement of a one-to-one mapping, by exhaustive search:
// conversations here have few speakers.
long bestAgreement(Matrix& agreement)
{
    std::vector<bool> used(std::size_t(agreement.columns), false);
    std::function<long(int)> search = [&](int row) -> long {
        if (row == agreement.rows)
            return 0;
        long best = search(row + 1);
        for (int c = 0; c < agreement.columns; ++c) {
            if (used[std::size_t(c)] || agreement.at(row, c) == 0)
                continue;
            used[std::size_t(c)] = true;
            best = std::max(best, agreement.at(row, c) + search(row + 1));
            used[std::size_t(c)] = false;
        }
        return best;
    };
    return search(0);
}

}

double diarizationErrorRate(const std::vector<conversation::ReferenceTurn>& reference,
                            const std::vector<diarization::SpeakerTurn>& hypothesis, double collar)
{
    long frames = 0;
    int referenceSpeakers = 0, hypothesisSpeakers = 0;
    for (const auto& t : reference) {
        frames = std::max(frames, frameOf(t.end) + 1);
        referenceSpeakers = std::max(referenceSpeakers, t.speaker + 1);
    }
    for (const auto& t : hypothesis) {
        frames = std::max(frames, frameOf(t.end) + 1);
        hypothesisSpeakers = std::max(hypothesisSpeakers, t.speaker + 1);
    }
    std::vector<bool> scored(std::size_t(frames), true);
    const long reach = frameOf(collar);
    for (const auto& t : reference)
        for (double edge : {t.start, t.end})
            for (long f = std::max(0L, frameOf(edge) - reach); f < std::min(frames, frameOf(edge) + reach); ++f)
                scored[std::size_t(f)] = false;
    const std::size_t length = std::size_t(frames);
    std::vector<std::set<int>> said(length), heard(length);
    for (const auto& t : reference)
        for (long f = frameOf(t.start); f < frameOf(t.end); ++f)
            said[std::size_t(f)].insert(t.speaker);
    for (const auto& t : hypothesis)
        for (long f = frameOf(t.start); f < frameOf(t.end); ++f)
            heard[std::size_t(f)].insert(t.speaker);

    Matrix agreement{referenceSpeakers, hypothesisSpeakers,
                     std::vector<long>(std::size_t(referenceSpeakers * hypothesisSpeakers), 0)};
    long referenceTotal = 0, errors = 0;
    for (long f = 0; f < frames; ++f) {
        if (!scored[std::size_t(f)])
            continue;
        const long nr = long(said[std::size_t(f)].size()), nh = long(heard[std::size_t(f)].size());
        referenceTotal += nr;
        errors += std::max(nr, nh);  // less the correctly mapped ones, below
        for (int r : said[std::size_t(f)])
            for (int h : heard[std::size_t(f)])
                ++agreement.at(r, h);
    }
    errors -= bestAgreement(agreement);
    if (referenceTotal == 0)
        return hypothesis.empty() ? 0.0 : 1.0;
    return double(errors) / double(referenceTotal);
}

int speakerCount(const std::vector<diarization::SpeakerTurn>& turns)
{
    std::set<int> speakers;
    for (const auto& t : turns)
        speakers.insert(t.speaker);
    return int(speakers.size());
}
