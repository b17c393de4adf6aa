/*
 * Hands out fixed blocks of [0, count) through a shared atomic counter to the calling thread and
 * its helper threads; the first exception any block throws is kept and rethrown after all have
 * joined.
 */
#include "engines/diarization/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace diarization {

void parallelBlocks(int threads, std::size_t count, std::size_t blockSize,
                    const std::function<void(std::size_t, std::size_t)>& body)
{
    if (count == 0)
        return;
    blockSize = std::max<std::size_t>(blockSize, 1);
    // Rounded up: 1000 items in blocks of 256 make 4 blocks, the last covering 768 to 1000.
    const std::size_t blocks = (count + blockSize - 1) / blockSize;
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (std::size_t block = next++; block < blocks; block = next++) {
            try {
                body(block * blockSize, std::min(count, (block + 1) * blockSize));
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1), blocks) - 1;
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        pool.emplace_back(work);
    work();
    // Clearing joins every jthread, so `failure` is read only after all work has stopped.
    pool.clear();
    if (failure)
        std::rethrow_exception(failure);
}

}
