// GCC 12's AVX-512 headers build their conversions from _mm256_undefined_si256(),
// which its own uninitialised-value warnings flag inside the header.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "engines/common/Float16.h"

#include "engines/common/CpuFeatures.h"
#include "engines/common/Float16Vectors.h"

namespace engines {

std::uint16_t floatToHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // The float's sign bit, moved down to bit 15.
    const auto sign = std::uint16_t((bits >> 16) & 0x8000);
    const float magnitude = std::fabs(value);
    if (std::isnan(value))
        return sign | 0x7e00;
    if (magnitude >= 65520.0f)
        return sign | 0x7c00;
    // Below 2^-14, float16's smallest normal. Scaling by 2^24 counts units of 2^-24; a count that
    // rounds up to 1024 gives 0x400, which is exactly that smallest normal, so the bits stay
    // right.
    if (magnitude < 6.103515625e-05f) // subnormal: a multiple of 2^-24, rounded to even
        return sign | std::uint16_t(std::nearbyint(magnitude * 16777216.0f));
    const std::uint32_t magnitudeBits = std::bit_cast<std::uint32_t>(magnitude);
    // Adds just under half of the 13 mantissa bits that are dropped, plus one more when the lowest
    // kept bit is odd, so halfway cases round to even; a carry may spill into the exponent, which
    // is what rounding up needs.
    const std::uint32_t rounded = magnitudeBits + 0xfff + ((magnitudeBits >> 13) & 1);
    // Rebiases the exponent from float's 127 to float16's 15. For 1.0f, 0x3f800000 plus 0xfff
    // shifted right by 13 is 0x1fc00, and taking away 0x1c000 leaves 0x3c00.
    return sign | std::uint16_t(((rounded >> 13) - (112 << 10)) & 0x7fff);
}

void halvesToFloatsPortable(const std::uint16_t* halves, float* floats, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        floats[i] = halfToFloat(halves[i]);
}

void floatsToHalvesPortable(const float* floats, std::uint16_t* halves, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        halves[i] = floatToHalf(floats[i]);
}

__attribute__((target("avx2,f16c"))) void halvesToFloatsF16c(const std::uint16_t* halves, float* floats,
                                                            std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(floats + i, loadHalves8(halves + i));
    // The remainder of fewer than eight elements goes through the scalar form, which gives the
    // same bits as the vector conversion.
    for (; i < count; ++i)
        floats[i] = halfToFloat(halves[i]);
}

__attribute__((target("avx2,f16c"))) void floatsToHalvesF16c(const float* floats, std::uint16_t* halves,
                                                            std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(floats + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < count; ++i)
        halves[i] = floatToHalf(floats[i]);
}

__attribute__((target("avx512f"))) void halvesToFloatsAvx512(const std::uint16_t* halves, float* floats,
                                                             std::size_t count)
{
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_ps(floats + i, loadHalves16(halves + i));
    // The last count modulo 16 elements are widened one at a time.
    for (; i < count; ++i)
        floats[i] = halfToFloat(halves[i]);
}

namespace {
struct Conversions {
    void (*toFloats)(const std::uint16_t*, float*, std::size_t);
    void (*toHalves)(const float*, std::uint16_t*, std::size_t);
};

Conversions best()
{
    const CpuFeatures& cpu = cpuFeatures();
    // With AVX-512 F, widening uses 16 lanes, while narrowing takes the F16C form only when F16C
    // is reported and the portable loop otherwise.
    if (cpu.avx512f)
        return {halvesToFloatsAvx512, cpu.f16c ? floatsToHalvesF16c : floatsToHalvesPortable};
    if (cpu.avx2 && cpu.f16c)
        return {halvesToFloatsF16c, floatsToHalvesF16c};
    return {halvesToFloatsPortable, floatsToHalvesPortable};
}

const Conversions& conversions()
{
    // Chosen on the first call; every later conversion goes through the same pair of pointers.
    static const Conversions chosen = best();
    return chosen;
}
} // namespace

void halvesToFloats(const std::uint16_t* halves, float* floats, std::size_t count)
{
    conversions().toFloats(halves, floats, count);
}

void floatsToHalves(const float* floats, std::uint16_t* halves, std::size_t count)
{
    conversions().toHalves(floats, halves, count);
}

} // namespace engines
