#pragma once

#include <cstddef>
#include <vector>

namespace diarization {

// Frames [begin, end) of the recording.
struct FrameRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t length() const { return end - begin; }
};

using FrameRanges = std::vector<FrameRange>;

}
