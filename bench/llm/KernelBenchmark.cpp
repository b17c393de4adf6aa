// The 4-bit kernels alone on one thread, for each kernel set this processor
// runs, on the 4B model's gate shape (9728 × 2560):
// - decode from memory: one token through matrices far larger than the caches,
//   so bytes/s is the weight stream one core sustains (decode's bound);
// - decode from cache: one token through a matrix the L2 cache holds, so the
//   rate is the unpacking and dot products alone;
// - prefill: a block of 64 tokens, where items/s counts multiply-adds;
// - the load check a model runs on its chosen set before using it.
#include "engines/llm/Kernels.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {
constexpr int cols = 2560;

struct Matrices {
    std::vector<std::uint8_t> packed;
    std::vector<std::uint16_t> scales, biases;
    std::unique_ptr<std::byte, decltype(&std::free)> tiles{nullptr, &std::free};
    std::vector<llm::QuantizedMatrix> views;

    Matrices(int count, int rows)
    {
        std::mt19937 random(3);
        const std::size_t packedBytes = std::size_t(rows) * cols / 2, groups = std::size_t(rows) * cols / 64;
        packed.resize(packedBytes * count);
        for (std::uint8_t& byte : packed)
            byte = std::uint8_t(random());
        // bf16 values around ±0.01, either sign.
        scales.resize(groups * count);
        biases.resize(groups * count);
        for (std::size_t i = 0; i < scales.size(); ++i) {
            scales[i] = std::uint16_t(0x3c20 | (random() & 0x801f));
            biases[i] = std::uint16_t(0x3c20 | (random() & 0x801f));
        }
        // Every matrix in both layouts: each kernel set reads the one it wants.
        const std::size_t tiledBytes = llm::tiledBytes(rows, cols);
        tiles.reset(static_cast<std::byte*>(std::aligned_alloc(64, tiledBytes * count)));
        for (int m = 0; m < count; ++m) {
            views.push_back({reinterpret_cast<const std::byte*>(packed.data() + packedBytes * m),
                             reinterpret_cast<const std::byte*>(scales.data() + groups * m),
                             reinterpret_cast<const std::byte*>(biases.data() + groups * m), rows, cols,
                             tiles.get() + tiledBytes * m});
            llm::tileBlocks(views.back(), 0, rows / llm::tileRows, tiles.get() + tiledBytes * m);
        }
    }

    std::size_t bytes() const { return packed.size() + 2 * scales.size() + 2 * biases.size(); }
};

struct Inputs {
    std::vector<std::int8_t> values;
    std::vector<float> steps, sums;
    llm::QuantizedActivations view;

    Inputs(const llm::KernelSet& kernels, int tokens)
        : values(std::size_t(tokens) * cols)
        , steps(std::size_t(tokens) * cols / 64)
        , sums(steps.size())
    {
        std::mt19937 random(5);
        std::normal_distribution<float> normal;
        std::vector<float> row(cols);
        for (int t = 0; t < tokens; ++t) {
            for (float& x : row)
                x = normal(random);
            llm::quantizeActivations(kernels, row.data(), cols, values.data() + std::size_t(t) * cols,
                                     steps.data() + std::size_t(t) * cols / 64, sums.data() + std::size_t(t) * cols / 64);
        }
        view = {tokens, cols, values.data(), steps.data(), sums.data()};
    }
};

const llm::KernelSet& kernelsAt(const benchmark::State& state)
{
    const llm::KernelSet& kernels = *llm::supportedKernels()[std::size_t(state.range(0))];
    return kernels;
}

void run(benchmark::State& state, const Matrices& matrices, int tokens)
{
    const llm::KernelSet& kernels = kernelsAt(state);
    state.SetLabel(kernels.name);
    const Inputs inputs(kernels, tokens);
    std::vector<float> out(std::size_t(tokens) * matrices.views.front().rows);
    for (auto _ : state) {
        for (const llm::QuantizedMatrix& m : matrices.views)
            kernels.matmul(m, 0, m.rows, inputs.view, out.data(), std::size_t(m.rows));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(matrices.bytes()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(matrices.packed.size()) * 2 * tokens);
}

void decodeFromMemory(benchmark::State& state)
{
    static const Matrices matrices(8, 9728);
    run(state, matrices, 1);
}

void decodeFromCache(benchmark::State& state)
{
    static const Matrices matrices(1, 384);
    run(state, matrices, 1);
}

void prefill(benchmark::State& state)
{
    static const Matrices matrices(1, 9728);
    run(state, matrices, 64);
}

void everyKernelSet(benchmark::internal::Benchmark* benchmark)
{
    for (std::size_t i = 0; i < llm::supportedKernels().size(); ++i)
        benchmark->Arg(std::int64_t(i));
}
BENCHMARK(decodeFromMemory)->Apply(everyKernelSet)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeFromCache)->Apply(everyKernelSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(prefill)->Apply(everyKernelSet)->Unit(benchmark::kMillisecond);

void loadCheck(benchmark::State& state)
{
    const llm::KernelSet& kernels = kernelsAt(state);
    state.SetLabel(kernels.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(llm::checkAgainstPortable(kernels));
}
BENCHMARK(loadCheck)->Apply(everyKernelSet)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
