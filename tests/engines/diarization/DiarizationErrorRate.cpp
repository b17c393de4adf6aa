/*
 * Scores a diarization hypothesis against reference turns on a grid of 10 ms frames.
 * diarizationErrorRate leaves out frames near each reference boundary and collects the speakers
 * said and heard in every other frame. It counts the larger of the two counts in each frame as
 * errors, then takes back the frames kept by the best one-to-one speaker mapping and divides by
 * the reference speaker time. turnsRight builds the same kind of mapping from overlap within each
 * reference turn. It then counts the turns whose most-heard hypothesis speaker is the one mapped
 * to their reference speaker.
 */
#include "DiarizationErrorRate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

// Every time is rounded to the nearest frame, so 1.234 s becomes frame 123.
constexpr double step = 0.01;

long frameOf(double seconds) { return std::lround(seconds / step); }

struct Matrix {
    int rows = 0, columns = 0;
    std::vector<long> cells;
    // Row-major: cell (r, c) holds the frames reference speaker r and hypothesis speaker c share.
    long& at(int r, int c) { return cells[std::size_t(r * columns + c)]; }
};

// The one-to-one mapping of rows onto columns with the largest total
// agreement, by exhaustive search: conversations here have few speakers.
// Each row's column, or -1 for a row left unmapped.
std::vector<int> bestMapping(Matrix& agreement)
{
    std::vector<bool> used(std::size_t(agreement.columns), false);
    std::vector<int> current(std::size_t(agreement.rows), -1), best = current;
    // Starting below zero makes even an all-zero matrix record a mapping, every row -1.
    long bestTotal = -1;
    std::function<void(int, long)> search = [&](int row, long total) {
        if (row == agreement.rows) {
            // Strict comparison keeps the first mapping found among equal totals.
            if (total > bestTotal) {
                bestTotal = total;
                best = current;
            }
            return;
        }
        // Trying the row unmapped first lets a reference speaker stay unmatched when the columns
        // are taken or agree with nothing.
        current[std::size_t(row)] = -1;
        search(row + 1, total);
        for (int c = 0; c < agreement.columns; ++c) {
            // Zero cells are skipped because mapping a row to a column it never shared adds
            // nothing, and skipping them prunes the search.
            if (used[std::size_t(c)] || agreement.at(row, c) == 0)
                continue;
            used[std::size_t(c)] = true;
            current[std::size_t(row)] = c;
            search(row + 1, total + agreement.at(row, c));
            used[std::size_t(c)] = false;
        }
        current[std::size_t(row)] = -1;
    };
    search(0, 0);
    return best;
}

long bestAgreement(Matrix& agreement)
{
    const std::vector<int> mapping = bestMapping(agreement);
    long total = 0;
    for (int r = 0; r < agreement.rows; ++r)
        if (mapping[std::size_t(r)] >= 0)
            total += agreement.at(r, mapping[std::size_t(r)]);
    return total;
}

// Labels are used as indices from 0, so a hypothesis labelled 0 and 3 needs four slots.
int speakerSlots(const std::vector<diarization::SpeakerTurn>& turns)
{
    int slots = 0;
    for (const auto& t : turns)
        slots = std::max(slots, t.speaker + 1);
    return slots;
}

long overlapFrames(double start, double end, const diarization::SpeakerTurn& turn)
{
    // A span of 1.00–2.00 s against a turn of 1.50–3.00 s gives min(200, 300) − max(100, 150) = 50
    // frames; disjoint spans give 0.
    return std::max(0L, std::min(frameOf(end), frameOf(turn.end)) - std::max(frameOf(start), frameOf(turn.start)));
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
    // A collar of 0.25 s gives a reach of 25 frames, so frames edge−25 to edge+24 around every
    // reference start and end are not scored.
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
        // A frame with reference speakers {0, 1} and hypothesis {2} adds 2 errors; if 0 maps to 2,
        // one is taken back.
        errors += std::max(nr, nh);  // less the correctly mapped ones, below
        for (int r : said[std::size_t(f)])
            for (int h : heard[std::size_t(f)])
                ++agreement.at(r, h);
    }
    // What remains after the mapped agreement is removed is missed speech, false alarms and
    // confusion.
    errors -= bestAgreement(agreement);
    // When no reference speech is scored, any hypothesis turn counts as complete error.
    if (referenceTotal == 0)
        return hypothesis.empty() ? 0.0 : 1.0;
    return double(errors) / double(referenceTotal);
}

int speakerCount(const std::vector<diarization::SpeakerTurn>& turns)
{
    // Unlike speakerSlots, this counts distinct labels, so labels 0 and 3 give 2.
    std::set<int> speakers;
    for (const auto& t : turns)
        speakers.insert(t.speaker);
    return int(speakers.size());
}

int turnsRight(const std::vector<conversation::ReferenceTurn>& reference,
               const std::vector<diarization::SpeakerTurn>& hypothesis)
{
    int referenceSpeakers = 0;
    for (const auto& t : reference)
        referenceSpeakers = std::max(referenceSpeakers, t.speaker + 1);
    const int hypothesisSpeakers = speakerSlots(hypothesis);
    Matrix agreement{referenceSpeakers, hypothesisSpeakers,
                     std::vector<long>(std::size_t(referenceSpeakers * hypothesisSpeakers), 0)};
    std::vector<int> said;  // the hypothesis speaker heard most in each reference turn
    for (const auto& r : reference) {
        std::vector<long> heard(std::size_t(hypothesisSpeakers), 0);
        for (const auto& h : hypothesis)
            heard[std::size_t(h.speaker)] += overlapFrames(r.start, r.end, h);
        for (int h = 0; h < hypothesisSpeakers; ++h)
            agreement.at(r.speaker, h) += heard[std::size_t(h)];
        const auto most = std::max_element(heard.begin(), heard.end());
        // A reference turn no hypothesis turn touches gets -1 and so can never count as right.
        said.push_back(most == heard.end() || *most == 0 ? -1 : int(most - heard.begin()));
    }
    const std::vector<int> mapping = bestMapping(agreement);
    int right = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
        right += said[i] >= 0 && said[i] == mapping[std::size_t(reference[i].speaker)];
    return right;
}
