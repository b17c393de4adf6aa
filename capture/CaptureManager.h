#pragma once

#include "library/Recording.h"
#include "library/SettingsEnums.h"

#include <QCoroTask>
#include <QUuid>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AudioGrabber;
class CaptureSession;
class RecordingStore;
class ScreenGrabber;

// The one capture of the program: records the system's audio output, the
// microphone, or both, and optionally one display, into the media file of a new
// meeting. Published state lives on the main thread; outcomes reach the user only
// through it (lastError with needsScreenRecordingPermission).
class CaptureManager : public QObject {
    Q_OBJECT
public:
    explicit CaptureManager(QObject* parent = nullptr);
    ~CaptureManager() override;

    bool isRecording() const;
    // The meeting being captured; after a stop, the finished meeting until the next start.
    const std::optional<Recording>& currentRecording() const;
    const std::optional<QString>& lastError() const;
    void setLastError(std::optional<QString> message);
    bool needsScreenRecordingPermission() const;
    void setNeedsScreenRecordingPermission(bool needed);
    // True while a start or a stop is under way; both refuse to begin meanwhile.
    bool isBusy() const;
    // True while the meeting is being captured, from its start until its stop
    // has saved it: it must not be deleted meanwhile.
    bool isCapturing(const QUuid& recordingId) const;

    // `displayChoice` nothing: the display chosen in the settings.
    QCoro::Task<> start(RecordingStore& store, bool audioOnly, AudioSource audioSource,
                        std::optional<RecordDisplayChoice> displayChoice, std::optional<QString> title,
                        std::optional<QStringList> participants);
    // Finalizes the media file and saves the meeting with `endedAt`.
    QCoro::Task<> stop(RecordingStore& store);

signals:
    void isRecordingChanged();
    void currentRecordingChanged();
    void lastErrorChanged();
    void needsScreenRecordingPermissionChanged();
    void busyChanged();

private:
    struct Devices;
    QCoro::Task<> teardown();
    void failStart(const std::exception& error);
    void setRecording(bool recording);
    void setBusy(bool busy);
    void setCurrentRecording(std::optional<Recording> recording);

    bool m_isRecording = false;
    std::optional<Recording> m_currentRecording;
    std::optional<QString> m_lastError;
    bool m_needsScreenRecordingPermission = false;
    bool m_busy = false;
    // The running devices (the stream) and the writer state of the capture.
    std::shared_ptr<Devices> m_devices;
    std::shared_ptr<CaptureSession> m_session;
};
