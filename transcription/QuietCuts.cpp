/*
 * Picks cut points for splitting a 16 kHz recording. Cuts are first spaced evenly. A
 * tenth-of-a-second window then slides in half-window steps around each even point, and the cut
 * moves to the middle of the window with the least energy.
 */
#include "transcription/QuietCuts.h"

#include <algorithm>
#include <limits>

namespace {
constexpr std::size_t stretch = 1600;  // a tenth of a second at 16 kHz

// Returns the sum of squares over one stretch; the caller must leave `stretch` samples after
// `samples`.
double loudness(const float* samples)
{
    double sum = 0;
    for (std::size_t i = 0; i < stretch; ++i)
        sum += double(samples[i]) * samples[i];
    return sum;
}
}

std::vector<std::size_t> quietCuts(std::span<const float> samples, int parts, std::size_t reach)
{
    std::vector<std::size_t> starts{0};
    // The searches of neighbouring cuts must not overlap, nor reach either end.
    const std::size_t fitting = samples.size() / (3 * std::max<std::size_t>(reach, stretch));
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(parts, 1)), std::max<std::size_t>(fitting, 1));
    for (std::size_t part = 1; part < count; ++part) {
        const std::size_t even = samples.size() * part / count;
        std::size_t best = even;
        double quietest = std::numeric_limits<double>::max();
        for (std::size_t at = even - reach; at + stretch <= even + reach; at += stretch / 2) {
            const double energy = loudness(samples.data() + at);
            // The strict comparison keeps the earliest of equally quiet windows.
            if (energy < quietest) {
                quietest = energy;
                best = at + stretch / 2;
            }
        }
        starts.push_back(best);
    }
    return starts;
}
