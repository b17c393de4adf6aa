#pragma once

#include "engines/llm/ModelWeights.h"
#include "engines/llm/ThreadPool.h"

#include <cstddef>
#include <memory>

namespace llm {

// The model's matrices in the tiled layout (see Kernels.h), for kernel sets that
// read tiles: one allocation that every matrix's `tiles` points into. The
// embedding keeps only its file layout, since lookups read single rows; a tied
// output projection gets tiles of its own. The file pages already copied are
// handed back to the system, so the model is not held twice.
class TiledWeights {
public:
    TiledWeights() = default;
    TiledWeights(ModelWeights& weights, ThreadPool& pool);

private:
    struct Free {
        void operator()(std::byte* bytes) const;
    };
    std::unique_ptr<std::byte, Free> m_bytes;
};

} // namespace llm
