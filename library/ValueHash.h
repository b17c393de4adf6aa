#pragma once

#include <QHashFunctions>

#include <optional>

// Hash pieces shared by the value types of the library, so that each qHash agrees
// with the type's defaulted equality.
namespace ValueHash {
// Zero and negative zero compare equal, so they must hash alike.
inline size_t number(double value, size_t seed) noexcept
{
    return qHash(value == 0 ? 0.0 : value, seed);
}

// An absent value hashes apart from every present one.
template <typename T, typename HashValue>
size_t optional(const std::optional<T>& value, size_t seed, HashValue hashValue) noexcept
{
    return value ? hashValue(*value, qHash(true, seed)) : qHash(false, seed);
}

template <typename T>
size_t optional(const std::optional<T>& value, size_t seed) noexcept
{
    return optional(value, seed, [](const T& present, size_t s) { return qHash(present, s); });
}
}
