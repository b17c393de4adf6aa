#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

// What both engines' load checks of their kernel sets share: the fixed inputs
// they run a set on, and the test seam that makes a named set fail its check.
namespace kernelcheck {

// The same numbers on every run and every machine.
class Numbers {
public:
    std::uint32_t next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    // In [-1, 1).
    float unit() { return static_cast<float>(next() % 65536) / 32768.0f - 1.0f; }

private:
    std::uint32_t m_state = 20240611;
};

// Whether the comma-separated list in the environment variable names `set`.
inline bool namedIn(const char* variable, std::string_view set)
{
    const char* names = std::getenv(variable);
    std::istringstream list(names ? names : "");
    for (std::string name; std::getline(list, name, ',');) {
        if (name == set)
            return true;
    }
    return false;
}

}
