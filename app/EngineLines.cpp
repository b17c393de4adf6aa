/*
 * Installs the engines' log callback: each area and line is converted from UTF-8 and printed,
 * warnings at notice level and every other level at info.
 */
#include "app/EngineLines.h"

#include "engines/common/EngineLog.h"
#include "platform/Diagnostics.h"

#include <QString>

void logEngineLines()
{
    engines::setLog([](engines::LogLevel level, std::string_view area, std::string_view line) {
        Diagnostics::print(QString::fromUtf8(area.data(), qsizetype(area.size())),
                           QString::fromUtf8(line.data(), qsizetype(line.size())),
                           level == engines::LogLevel::warning ? Diagnostics::Level::notice : Diagnostics::Level::info);
    });
}
