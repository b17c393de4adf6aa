#pragma once

#include <QCoroTask>

class QDialog;

// Shows a dialog (with its own modality) and waits, without a nested event
// loop, until it finishes; the result is its result code, or QDialog::Rejected
// when it is destroyed unfinished (its parent window closed).
//
// The awaiting coroutine resumes from the event loop through the application
// object, never through the dialog, so the resume arrives even when the dialog
// deletes itself on close before then. A caller that reads the dialog's choices
// afterwards keeps it alive (no WA_DeleteOnClose) and checks a QPointer to it.
// Main thread.
QCoro::Task<int> showDialog(QDialog& dialog);
