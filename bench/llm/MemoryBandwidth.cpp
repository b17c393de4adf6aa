// Read bandwidth of main memory with N threads: each thread streams its own
// slice of a 1 GiB buffer (far larger than any cache), decode's access pattern,
// and prints the best of several passes in GB/s; the decode roofline of a model
// is this figure divided by the bytes of weights a token reads. A plain summing
// loop keeps too few reads in flight and reads about half of what the machine
// delivers, which made the roofline look closer than it was: each thread keeps
// eight independent accumulators of the widest vectors the processor has and
// requests the lines 2 KiB ahead, as a tuned kernel does.
//   memory_bandwidth THREADS
// GCC 12 reports its own AVX-512 headers' undefined-register idiom as uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr std::size_t prefetchAhead = 2048;

__attribute__((target("avx512f"))) long long streamAvx512(const std::byte* begin, std::size_t bytes)
{
    __m512i sums[8];
    for (__m512i& sum : sums)
        sum = _mm512_setzero_si512();
    for (std::size_t i = 0; i + 512 <= bytes; i += 512) {
        _mm_prefetch(reinterpret_cast<const char*>(begin + i + prefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(begin + i + prefetchAhead + 256), _MM_HINT_T0);
        for (int k = 0; k < 8; ++k)
            sums[k] = _mm512_add_epi64(sums[k], _mm512_load_si512(begin + i + 64 * k));
    }
    for (int k = 1; k < 8; ++k)
        sums[0] = _mm512_add_epi64(sums[0], sums[k]);
    return _mm512_reduce_add_epi64(sums[0]);
}

__attribute__((target("avx2"))) long long streamAvx2(const std::byte* begin, std::size_t bytes)
{
    __m256i sums[8];
    for (__m256i& sum : sums)
        sum = _mm256_setzero_si256();
    for (std::size_t i = 0; i + 256 <= bytes; i += 256) {
        _mm_prefetch(reinterpret_cast<const char*>(begin + i + prefetchAhead), _MM_HINT_T0);
        for (int k = 0; k < 8; ++k)
            sums[k] = _mm256_add_epi64(sums[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(begin + i + 32 * k)));
    }
    for (int k = 1; k < 8; ++k)
        sums[0] = _mm256_add_epi64(sums[0], sums[k]);
    return _mm256_extract_epi64(sums[0], 0) + _mm256_extract_epi64(sums[0], 1) + _mm256_extract_epi64(sums[0], 2)
        + _mm256_extract_epi64(sums[0], 3);
}
} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    __builtin_cpu_init();
    const auto stream = __builtin_cpu_supports("avx512f") ? streamAvx512 : streamAvx2;
    const std::size_t bytes = std::size_t(1) << 30;
    auto* buffer = static_cast<std::byte*>(std::aligned_alloc(4096, bytes));
    if (!buffer)
        return 1;
    std::memset(buffer, 1, bytes);
    const std::size_t slice = bytes / std::size_t(threads) / 512 * 512;
    double best = 0;
    long long sink = 0;
    for (int pass = 0; pass < 16; ++pass) {
        std::vector<long long> sums(static_cast<std::size_t>(threads));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] { sums[std::size_t(t)] = stream(buffer + slice * std::size_t(t), slice); });
        for (std::thread& worker : workers)
            worker.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (pass > 0) // the first pass warms the page tables
            best = std::max(best, double(slice) * threads / seconds / 1e9);
        for (long long s : sums)
            sink += s;
    }
    std::printf("%.1f\n", best);
    std::free(buffer);
    return sink == 42 ? 2 : 0;
}
