#pragma once

#include <cmath>

// The whole percent of a fraction of work done, truncated: a task shows 100
// only once it is done (0.999 gives 99).
inline int wholePercent(double fraction)
{
    return static_cast<int>(std::trunc(fraction * 100));
}
