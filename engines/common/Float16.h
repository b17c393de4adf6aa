#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// IEEE float16 ("half") and bfloat16 values as model files store them: 16-bit
// patterns, converted to and from float32. Pure functions, any thread.
namespace engines {

// Inline: portable kernels convert every element of a float16 matrix with it.
inline float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1f;
    const std::uint32_t mantissa = h & 0x3ff;
    if (exponent == 0) {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// Rounded to nearest, ties to even, subnormals included; beyond float16's range
// an infinity, and a NaN stays a NaN.
std::uint16_t floatToHalf(float value);

inline float bf16ToFloat(std::uint16_t bits)
{
    return std::bit_cast<float>(std::uint32_t(bits) << 16);
}

// Rounds to nearest even, as every framework that writes bf16 does.
inline std::uint16_t floatToBf16(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return std::uint16_t((bits >> 16) | 0x40u); // keep NaN a NaN
    return std::uint16_t((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
}

// Model files give no alignment guarantee, so 16-bit values are read bytewise.
inline std::uint16_t loadU16(const void* at)
{
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Whole arrays, with the widest instructions this processor has; each gives the
// same bits as the scalar conversions above.
void halvesToFloats(const std::uint16_t* halves, float* floats, std::size_t count);
void floatsToHalves(const float* floats, std::uint16_t* halves, std::size_t count);

// The same for one instruction set each, for engines that pick their kernels
// themselves. The F16C forms need AVX2 and F16C, the AVX-512 one AVX-512 F.
void halvesToFloatsPortable(const std::uint16_t* halves, float* floats, std::size_t count);
void halvesToFloatsF16c(const std::uint16_t* halves, float* floats, std::size_t count);
void halvesToFloatsAvx512(const std::uint16_t* halves, float* floats, std::size_t count);
void floatsToHalvesPortable(const float* floats, std::uint16_t* halves, std::size_t count);
void floatsToHalvesF16c(const float* floats, std::uint16_t* halves, std::size_t count);

} // namespace engines
