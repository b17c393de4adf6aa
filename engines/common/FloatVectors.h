// The helpers both engines' kernels build on for their float vectors (GCC's
// vector extension): loads and stores without alignment, a broadcast,
// the sum and the largest of a vector's lanes, and e^x. A kernel file includes
// it (through its kernel body) after its own `#pragma GCC target`, so the
// helpers compile to that instruction set. Bit casts are the compiler's own,
// so no library function is instantiated for one target and shared with another.
//
// Internal linkage on purpose: every kernel file compiles its copy for its own
// instruction set, and the linker must not merge them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace engines {
namespace {
// Vectors of `Lanes` floats and int32s. GCC sizes a vector whose size depends
// on a template parameter only once the template is instantiated, and only for
// a typedef (an alias declaration loses the size); inside the template that
// declares it, it is a plain float. Hence this holder, which uses them in nothing.
template <int Lanes>
struct LaneVectors {
    typedef float Floats __attribute__((vector_size(Lanes * sizeof(float))));
    typedef std::int32_t Ints __attribute__((vector_size(Lanes * sizeof(std::int32_t))));
};

template <int Lanes>
struct FloatVectors {
    using Floats = typename LaneVectors<Lanes>::Floats;
    using Ints = typename LaneVectors<Lanes>::Ints;
    static_assert(sizeof(Floats) == Lanes * sizeof(float) && sizeof(Ints) == sizeof(Floats));

    static Floats load(const float* at)
    {
        Floats v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }

    static void store(float* at, Floats v) { std::memcpy(at, &v, sizeof v); }

    // Taking zero away is exact for every x, so this compiles to a bare broadcast
    // (adding zero is not: -0 + 0 is +0, which costs an addition).
    static Floats splat(float x) { return x - Floats{}; }

    static float sumOf(Floats v)
    {
        float sum = v[0];
        for (int i = 1; i < Lanes; ++i)
            sum += v[i];
        return sum;
    }

    static float largestOf(Floats v)
    {
        float largest = v[0];
        for (int i = 1; i < Lanes; ++i)
            largest = std::max(largest, v[i]);
        return largest;
    }

    // e^x to about 1 ulp (Cephes' expf polynomial) over float's normal range, 0
    // below it (so a masked score of -inf weighs nothing), e^88.37 above it. 2^n
    // is built in the exponent bits, n rounded by adding and taking away 1.5 · 2^23.
    static Floats exponential(Floats x)
    {
        constexpr float roundingShift = 12582912.0f;
        const Floats original = x;
        x = x < -87.33f ? splat(-87.33f) : x;
        x = x > 88.37f ? splat(88.37f) : x;
        const Floats shifted = x * 1.44269504088896341f + roundingShift;
        const Floats n = shifted - roundingShift;
        Floats r = x - n * 0.693359375f;
        r = r - n * -2.12194440e-4f;
        Floats p = splat(1.9875691500e-4f);
        p = p * r + 1.3981999507e-3f;
        p = p * r + 8.3334519073e-3f;
        p = p * r + 4.1665795894e-2f;
        p = p * r + 1.6666665459e-1f;
        p = p * r + 5.0000001201e-1f;
        p = p * r * r + (r + 1.0f);
        const Ints power = (__builtin_bit_cast(Ints, shifted) - __builtin_bit_cast(Ints, splat(roundingShift)) + 127) << 23;
        const Floats result = p * __builtin_bit_cast(Floats, power);
        return original < -87.33f ? Floats{} : result;
    }
};
} // namespace
} // namespace engines
