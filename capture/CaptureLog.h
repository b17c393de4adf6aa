#pragma once

#include "platform/Diagnostics.h"

// The capture's diagnostics: errors and notable events on standard output and
// syslog, step-by-step traces of a start on syslog only.
inline void logCaptureError(const QString& message) { Diagnostics::error(QStringLiteral("capture"), message); }
inline void logCaptureInfo(const QString& message) { Diagnostics::info(QStringLiteral("capture"), message); }
inline void traceCapture(const QString& message, Diagnostics::Level level = Diagnostics::Level::notice)
{
    Diagnostics::trace(QStringLiteral("capture"), message, level);
}
