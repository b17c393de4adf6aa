// Interim body so the shell links while the capture is being written.
#include "capture/CaptureManager.h"

namespace {
const std::optional<Recording> noRecording;
const std::optional<QString> noError;
}

CaptureManager::CaptureManager(QObject* parent) : QObject(parent) {}
CaptureManager::~CaptureManager() = default;
bool CaptureManager::isRecording() const { return false; }
const std::optional<Recording>& CaptureManager::currentRecording() const { return noRecording; }
const std::optional<QString>& CaptureManager::lastError() const { return noError; }
void CaptureManager::setLastError(std::optional<QString>) {}
bool CaptureManager::needsScreenRecordingPermission() const { return false; }
void CaptureManager::setNeedsScreenRecordingPermission(bool) {}
bool CaptureManager::isBusy() const { return false; }
QCoro::Task<> CaptureManager::start(RecordingStore&, bool, AudioSource, std::optional<RecordDisplayChoice>,
                                    std::optional<QString>, std::optional<QStringList>) { co_return; }
QCoro::Task<> CaptureManager::stop(RecordingStore&) { co_return; }
