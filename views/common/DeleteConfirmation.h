#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The window-modal question asked before a meeting is deleted, titled by the
// meeting's title. `onDelete` runs on "Delete" only; the box deletes itself
// when closed in any way.
QMessageBox* openDeleteConfirmation(QWidget* parent, const QString& meetingTitle, std::function<void()> onDelete);
