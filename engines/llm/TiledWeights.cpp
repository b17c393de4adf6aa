#include "engines/llm/TiledWeights.h"

#include "engines/llm/LlmError.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace llm {
namespace {
int blocksOf(int rows)
{
    return (rows + tileRows - 1) / tileRows;
}

// Only whole pages inside the range: their neighbours may still be needed.
void releasePages(const std::byte* begin, std::size_t bytes)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) / page * page;
    const std::uintptr_t last = (std::uintptr_t(begin) + bytes) / page * page;
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
} // namespace

std::size_t tiledBytes(int rows, int cols)
{
    return std::size_t(blocksOf(rows)) * std::size_t(cols / 64) * tileGroupBytes;
}

void tileBlocks(const QuantizedMatrix& m, int firstBlock, int lastBlock, std::byte* out)
{
    const int groups = m.groups();
    for (int b = firstBlock; b < lastBlock; ++b) {
        for (int g = 0; g < groups; ++g) {
            std::byte* tile = out + (std::size_t(b) * groups + g) * tileGroupBytes;
            std::memset(tile, 0, tileGroupBytes);
            for (int i = 0; i < tileRows && b * tileRows + i < m.rows; ++i) {
                const std::size_t row = std::size_t(b) * tileRows + std::size_t(i);
                const auto* packed = reinterpret_cast<const std::uint8_t*>(m.packed + row * m.rowBytes() + g * 32);
                std::uint8_t q[64];
                for (int j = 0; j < 32; ++j) {
                    q[2 * j] = packed[j] & 0x0f;
                    q[2 * j + 1] = packed[j] >> 4;
                }
                for (int run = 0; run < 8; ++run) {
                    for (int j = 0; j < 4; ++j)
                        tile[run * 64 + i * 4 + j] = std::byte(q[run * 8 + j] | q[run * 8 + 4 + j] << 4);
                }
                std::memcpy(tile + tileRows * 32 + i * 2, m.scales + (row * groups + g) * 2, 2);
                std::memcpy(tile + tileRows * 34 + i * 2, m.biases + (row * groups + g) * 2, 2);
            }
        }
    }
}

void TiledWeights::Free::operator()(std::byte* bytes) const
{
    std::free(bytes);
}

TiledWeights::TiledWeights(ModelWeights& weights, ThreadPool& pool)
{
    std::vector<QuantizedMatrix*> matrices{&weights.outputProjection};
    for (LayerWeights& layer : weights.layers) {
        for (QuantizedMatrix* m : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            matrices.push_back(m);
    }
    std::size_t total = 0;
    for (const QuantizedMatrix* m : matrices)
        total += tiledBytes(m->rows, m->cols);
    // Whole cache lines, so a block's loads never straddle two.
    m_bytes.reset(static_cast<std::byte*>(std::aligned_alloc(64, (total + 63) / 64 * 64)));
    if (!m_bytes)
        throw LlmError("There is not enough memory to load the model.");

    std::byte* at = m_bytes.get();
    for (QuantizedMatrix* m : matrices) {
        const int blocks = blocksOf(m->rows);
        constexpr int blocksPerPart = 64;
        pool.run((blocks + blocksPerPart - 1) / blocksPerPart, [&](int part) {
            tileBlocks(*m, part * blocksPerPart, std::min(blocks, (part + 1) * blocksPerPart), at);
        });
        m->tiles = at;
        at += tiledBytes(m->rows, m->cols);
        // A read-only file mapping reads dropped pages back in if they are used
        // again (the embedding's rows are).
        releasePages(m->packed, std::size_t(m->rows) * m->rowBytes());
        releasePages(m->scales, std::size_t(m->rows) * m->groups() * 2);
        releasePages(m->biases, std::size_t(m->rows) * m->groups() * 2);
    }
}

} // namespace llm
