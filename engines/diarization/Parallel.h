#pragma once

#include <cstddef>
#include <functional>

namespace diarization {

// Runs body(begin, end) over [0, count) in blocks of `blockSize` items on up to
// `threads` threads and returns when all are done. The blocks do not depend on
// the thread count, so work that keeps one result per block stays deterministic.
void parallelBlocks(int threads, std::size_t count, std::size_t blockSize,
                    const std::function<void(std::size_t begin, std::size_t end)>& body);

}
