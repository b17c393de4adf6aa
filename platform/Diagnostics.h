#pragma once

#include <QString>

// One diagnostic line per event: printed to standard output as
// "[Mirvel.<area>] <line>" and sent to syslog under the identity "com.mirvel.app",
// tagged with the area as the log category.
namespace Diagnostics {
enum class Level { info, error, notice };

// "[Mirvel.<area>] <message>"
void print(const QString& area, const QString& message, Level level = Level::notice);

// "[Mirvel.<area>] INFO: <message>" / "[Mirvel.<area>] ERR: <message>", as the capture area writes them.
void info(const QString& area, const QString& message);
void error(const QString& area, const QString& message);

// Syslog only, for step-by-step traces that would clutter standard output.
void trace(const QString& area, const QString& message, Level level = Level::notice);
}
