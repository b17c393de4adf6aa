#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Where to cut a recording into `parts` pieces of about equal length so that no
// word is cut in half: each cut lies at the quietest tenth of a second within
// `reach` samples of its even place. Returns the parts' first samples, in
// order, starting with 0; fewer parts than asked when the recording is too
// short to cut (every part keeps at least `reach` samples beyond the cut's
// search). Any thread; pure.
std::vector<std::size_t> quietCuts(std::span<const float> samples, int parts, std::size_t reach);
