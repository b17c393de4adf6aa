#pragma once

#include <QString>

#include <optional>

struct RemainingEstimate {
    double fraction = 0;  // for the bar, at most 0.99
    double seconds = 0;   // left, never negative
};

// From the engine's own fraction when it reports more than 1 %, else from the
// expected total; negative elapsed time (a clock change) counts as 0.
RemainingEstimate estimateRemaining(double elapsed, double expected, std::optional<double> fraction);

// "59s", "1m 0s", "60m 0s": rounded to the nearest second, never negative.
QString formatRemaining(double seconds);
