#include "engines/llm/TiledWeights.h"

#include "engines/llm/LlmError.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        const int rows = std::min(tileRows, m.rows - b * tileRows);
        for (int g = 0; g < groups; ++g) {
            auto* tile = reinterpret_cast<std::uint8_t*>(out + (std::size_t(b) * groups + g) * tileGroupBytes);
            if (rows < tileRows)
                std::memset(tile, 0, tileGroupBytes);
            for (int i = 0; i < rows; ++i) {
                const std::size_t row = std::size_t(b) * tileRows + std::size_t(i);
                const auto* packed = reinterpret_cast<const std::uint8_t*>(m.packed + row * m.rowBytes() + g * 32);
                // A run's eight columns are the packed bytes p0..p3, two columns
                // each (low nibble first); the tile pairs column j with j + 4.
                for (int run = 0; run < 8; ++run) {
                    const std::uint8_t* p = packed + run * 4;
                    std::uint8_t* to = tile + run * 64 + i * 4;
                    to[0] = std::uint8_t((p[0] & 0x0f) | (p[2] & 0x0f) << 4);
                    to[1] = std::uint8_t((p[0] >> 4) | (p[2] & 0xf0));
                    to[2] = std::uint8_t((p[1] & 0x0f) | (p[3] & 0x0f) << 4);
                    to[3] = std::uint8_t((p[1] >> 4) | (p[3] & 0xf0));
                }
                std::memcpy(tile + tileRows * 32 + i * 2, m.scales + (row * groups + g) * 2, 2);
                std::memcpy(tile + tileRows * 34 + i * 2, m.biases + (row * groups + g) * 2, 2);
            }
        }
    }
}

TiledWeights::~TiledWeights()
{
    if (m_bytes)
        ::munmap(m_bytes, m_size);
}

// Delegates to the default constructor so that the destructor unmaps the tiles
// when a stop ends the copy midway.
TiledWeights::TiledWeights(ModelWeights& weights, engines::ThreadPool& pool, std::stop_token stop)
    : TiledWeights()
{
    std::vector<QuantizedMatrix*> matrices{&weights.outputProjection};
    for (LayerWeights& layer : weights.layers) {
        for (QuantizedMatrix* m : {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
            matrices.push_back(m);
    }
    std::size_t total = 0;
    for (const QuantizedMatrix* m : matrices)
        total += tiledBytes(m->rows, m->cols);
    // Page-aligned, so a block's loads never straddle two cache lines; huge
    // pages where the system allows, so streaming the weights misses the TLB
    // less often (and the copy faults in fewer pages).
    void* bytes = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED)
        throw LlmError("There is not enough memory to load the model.");
    ::madvise(bytes, total, MADV_HUGEPAGE);
    m_bytes = static_cast<std::byte*>(bytes);
    m_size = total;

    std::byte* at = m_bytes;
    for (QuantizedMatrix* m : matrices) {
        const int blocks = blocksOf(m->rows);
        constexpr int blocksPerPart = 64;
        pool.parallelFor((blocks + blocksPerPart - 1) / blocksPerPart, [&](int part) {
            if (!stop.stop_requested()) // the embedding alone takes a while
                tileBlocks(*m, part * blocksPerPart, std::min(blocks, (part + 1) * blocksPerPart), at);
        });
        if (stop.stop_requested())
            throw GenerationCancelled();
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
