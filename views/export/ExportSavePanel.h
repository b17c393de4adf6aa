#pragma once

#include "export/ExportFormat.h"
#include "library/Recording.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// Asks where to save one export of `recording` and writes it there. Main thread.
// The save dialog is window-modal to `parent`, proposes the sanitized title with the
// format's extension in the documents folder (home
// when there is none) and offers only that format. The file
// is rendered and written atomically off the main thread. Returns the written path;
// nothing when the user cancels (nothing is written) or when the write fails, in
// which case "Couldn't export: <reason>" is shown to the user first. The dialog is
// owned here and deleted when the task resumes; when `parent` goes away while the
// dialog is open, the task never resumes and nothing is written.
QCoro::Task<std::optional<QString>> presentSavePanel(QWidget* parent, Recording recording, ExportSections selection,
                                                     ExportFormat format);
