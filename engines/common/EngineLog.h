#pragma once

#include <functional>
#include <string>
#include <string_view>

// Where the engines' own lines go: a kernel set that fails its load check, the
// set a model runs on. The program hands in its log when it starts, so these
// lines sit with the rest of its diagnostics; a command-line tool hands in a
// function that writes to standard error. Until one is handed in, the lines are
// dropped. Any thread may log; the lines of several threads never interleave.
namespace engines {

enum class LogLevel {
    info,    // what runs, as a matter of record
    warning, // something runs slower than it could: a reader may want to act on it
};

// `area` names the engine ("llm", "whisper"); `line` is one sentence without a newline.
using LogFunction = std::function<void(LogLevel level, std::string_view area, std::string_view line)>;

// Returns the function handed in before, so a test can put it back.
LogFunction setLog(LogFunction log);
void log(LogLevel level, std::string_view area, std::string_view line);

// What a command-line tool hands in: warnings to standard error after the
// tool's name (the tool's own output says which set ran).
LogFunction warningsToStandardError(std::string tool);

} // namespace engines
