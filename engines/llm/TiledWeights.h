#pragma once

#include "engines/llm/ModelWeights.h"
#include "engines/common/ThreadPool.h"

#include <cstddef>
#include <stop_token>
#include <utility>

namespace llm {

// The model's matrices in the tiled layout (see Kernels.h), for kernel sets that
// read tiles: one allocation that every matrix's `tiles` points into. The
// embedding keeps only its file layout, since lookups read single rows; a tied
// output projection gets tiles of its own. The file pages already copied are
// handed back to the system, so the model is not held twice. Throws
// GenerationCancelled between matrices once `stop` is requested.
class TiledWeights {
public:
    TiledWeights() = default;
    TiledWeights(ModelWeights& weights, engines::ThreadPool& pool, std::stop_token stop);
    ~TiledWeights();
    TiledWeights(TiledWeights&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    TiledWeights& operator=(TiledWeights&&) = delete;

private:
    std::byte* m_bytes = nullptr;
    std::size_t m_size = 0;
};

} // namespace llm
