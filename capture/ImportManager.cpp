// Interim body so the shell links while the import is being written.
#include "capture/ImportManager.h"

namespace {
const ImportManager::Status idleStatus;
const std::optional<QUuid> noId;
}

ImportManager::ImportManager(QObject* parent) : QObject(parent) {}
ImportManager::~ImportManager() = default;
const QSet<QString>& ImportManager::supportedExtensions() { static const QSet<QString> none; return none; }
const ImportManager::Status& ImportManager::status() const { return idleStatus; }
const std::optional<QUuid>& ImportManager::lastImportedId() const { return noId; }
QCoro::Task<> ImportManager::presentImporter(RecordingStore&, QWidget*) { co_return; }
QCoro::Task<> ImportManager::importFile(const QString&, RecordingStore&) { co_return; }
void ImportManager::dismissError() {}
