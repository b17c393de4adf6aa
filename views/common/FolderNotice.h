#pragma once

class QMessageBox;
class QString;
class QWidget;

// The notice "Show in Files" opens when no file manager can show some files:
// `message` says whose files they are, and the folder's path follows on a line
// of its own, selectable, so it can be copied. Window-modal on `parent`;
// deletes itself when closed. Main thread.
QMessageBox* openFolderNotice(QWidget* parent, const QString& message, const QString& folder);
