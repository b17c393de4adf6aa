#pragma once

#include <QCoroTask>

class ImportManager;
class QWidget;
class RecordingStore;

// The open dialog of an import: over `window` when given, starting in the
// user's videos folder (documents where there is none); when the user confirms
// a file, the importer imports it into `store`. Cancelling changes nothing.
// Main thread; the outcome reaches the user through the importer's status.
QCoro::Task<> presentImporter(ImportManager& importer, RecordingStore& store, QWidget* window = nullptr);
