#pragma once

#include "export/ExportFormat.h"

#include <QString>

// Names proposed in the save dialog. Pure; any thread.

// The stem proposed for an exported meeting: the title with each of / \ ? % * | " < > :
// turned into "_", kept untrimmed; "MeetingNotes" when only spaces and tabs remain.
QString sanitizedFileName(const QString& title);

// "<stem>.<extension>" within the 255-byte name limit of Linux file systems: a
// long stem is cut at a character boundary, so the extension always stays.
QString proposedFileName(const QString& title, ExportFormat format);
