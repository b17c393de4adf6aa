#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace llm {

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

} // namespace llm
