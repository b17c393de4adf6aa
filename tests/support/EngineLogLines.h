#pragma once

#include "engines/common/EngineLog.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The lines the engines log while one of these lives, in place of the log
// handed in before, which it puts back.
class EngineLogLines {
public:
    struct Line {
        engines::LogLevel level;
        std::string area;
        std::string text;
        bool operator==(const Line&) const = default;
        friend void PrintTo(const Line& line, std::ostream* out)
        {
            *out << (line.level == engines::LogLevel::warning ? "warning " : "info ") << line.area << ": " << line.text;
        }
    };

    EngineLogLines()
        : m_before(engines::setLog([this](engines::LogLevel level, std::string_view area, std::string_view text) {
              m_lines.push_back({level, std::string(area), std::string(text)});
          }))
    {
    }
    ~EngineLogLines() { engines::setLog(std::move(m_before)); }
    EngineLogLines(const EngineLogLines&) = delete;
    EngineLogLines& operator=(const EngineLogLines&) = delete;

    const std::vector<Line>& lines() const { return m_lines; }
    // Every line's text, each ending in a newline.
    std::string text() const
    {
        std::string all;
        for (const Line& line : m_lines)
            all += line.text + "\n";
        return all;
    }

private:
    std::vector<Line> m_lines;
    engines::LogFunction m_before;
};
