// Read bandwidth of main memory with N threads: each thread sums its own slice
// of a 2 GiB buffer (far larger than any cache) with 256-bit loads. Prints the
// median of several passes in GB/s; the decode roofline of a model is this
// figure divided by the bytes of weights a token reads.
//   memory_bandwidth THREADS
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
__attribute__((target("avx2"))) long long sumSlice(const std::byte* begin, std::size_t bytes)
{
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256(), c = _mm256_setzero_si256(),
            d = _mm256_setzero_si256();
    for (std::size_t i = 0; i + 128 <= bytes; i += 128) {
        const auto* at = reinterpret_cast<const __m256i*>(begin + i);
        a = _mm256_add_epi64(a, _mm256_load_si256(at));
        b = _mm256_add_epi64(b, _mm256_load_si256(at + 1));
        c = _mm256_add_epi64(c, _mm256_load_si256(at + 2));
        d = _mm256_add_epi64(d, _mm256_load_si256(at + 3));
    }
    const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d));
    return _mm256_extract_epi64(sum, 0) + _mm256_extract_epi64(sum, 3);
}
} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const std::size_t bytes = std::size_t(2) << 30;
    auto* buffer = static_cast<std::byte*>(std::aligned_alloc(4096, bytes));
    if (!buffer)
        return 1;
    std::memset(buffer, 1, bytes);
    const std::size_t slice = bytes / std::size_t(threads) / 128 * 128;
    std::vector<double> rates;
    long long sink = 0;
    for (int pass = 0; pass < 7; ++pass) {
        std::vector<long long> sums(static_cast<std::size_t>(threads));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] { sums[std::size_t(t)] = sumSlice(buffer + slice * std::size_t(t), slice); });
        for (std::thread& worker : workers)
            worker.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rates.push_back(double(slice) * threads / seconds / 1e9);
        for (long long s : sums)
            sink += s;
    }
    std::sort(rates.begin(), rates.end());
    std::printf("%.1f\n", rates[rates.size() / 2]);
    std::free(buffer);
    return sink == 42 ? 2 : 0;
}
