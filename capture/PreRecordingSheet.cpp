// Interim body so the shell links while the sheet is being written.
#include "capture/PreRecordingSheet.h"

PreRecordingSheet::PreRecordingSheet(StartAction, CancelAction, QWidget* parent) : QDialog(parent) {}
