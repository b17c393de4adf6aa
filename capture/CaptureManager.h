#pragma once

#include "library/Recording.h"
#include "library/SettingsEnums.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class RecordingStore;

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
};
