#pragma once

#include "capture/CaptureDevices.h"
#include "capture/CaptureSession.h"
#include "library/Recording.h"
#include "library/SettingsEnums.h"
#include "platform/media/ScreenAccess.h"

#include <QCoroTask>
#include <QUuid>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class ModelPreferences;
class RecordingStore;

// The one capture of the program: records the system's audio output, the
// microphone, or both, and optionally one display, into the media file of a new
// meeting. Published state lives on the main thread; outcomes reach the user only
// through it (lastError with needsScreenRecordingPermission).
//
// The meeting is saved only once every device has opened, so a start that fails
// leaves nothing in the library; a meeting whose file cannot be written (a full
// disk) fails the start as well. A write that fails mid-recording (a full disk)
// ends the capture as a stop does, with one message: what was written stays
// and plays, and the meeting is saved with its end time.
//
// Reads the display choice, quality and the screen grant from `preferences`
// when a capture starts and stores a new grant there; the preferences must
// outlive the manager. Finds and opens its devices through `devices`.
class CaptureManager : public QObject {
    Q_OBJECT
public:
    CaptureManager(ModelPreferences& preferences, CaptureDevices devices, QObject* parent = nullptr);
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

    // How the last stopped capture's file lines up with the Start and Stop
    // clicks, in milliseconds; for the capture benchmark.
    struct Timing {
        qint64 startDelayMs = 0;  // from the Start click to the file's first sample
        qint64 endLossMs = 0;     // from the file's last sample to the Stop click
    };
    const std::optional<Timing>& lastTiming() const { return m_lastTiming; }

    // How long the desktop's screen chooser (Wayland) may stay unanswered
    // before a start fails.
    void setScreenChoiceTimeout(std::chrono::milliseconds timeout) { m_screenChoiceTimeout = timeout; }

    // `displayChoice` nothing: the display chosen in the settings.
    QCoro::Task<> start(RecordingStore& store, bool audioOnly, AudioSource audioSource,
                        std::optional<RecordDisplayChoice> displayChoice, std::optional<QString> title,
                        std::optional<QStringList> participants);
    // Finalizes the media file and saves the meeting with `endedAt`.
    QCoro::Task<> stop(RecordingStore& store);
    // Ends whatever capture runs: waits for a start or stop under way, then
    // stops as stop() does. For quitting.
    QCoro::Task<> finish(RecordingStore& store);

signals:
    void isRecordingChanged();
    void currentRecordingChanged();
    void lastErrorChanged();
    void needsScreenRecordingPermissionChanged();
    void busyChanged();

private:
    struct Plan;
    struct Devices;
    // The steps of a start, in order.
    bool acceptsStart() const;
    bool screenReachable(ScreenAccess::Route route);
    QCoro::Task<Plan> planCapture(bool audioOnly, AudioSource audioSource,
                                  std::optional<RecordDisplayChoice> displayChoice, ScreenAccess::Route screenRoute);
    QCoro::Task<AudioSource> effectiveAudioSource(AudioSource requested) const;
    void startSession(const QString& mediaPath, const Plan& plan);
    QCoro::Task<> openDevices(Plan plan);
    bool publishStarted(RecordingStore& store, const Recording& recording, qint64 clickUs);
    void failStart(const std::exception_ptr& failure);
    void traceStartFailure(const std::exception& error);
    QCoro::Task<> abandonStart(std::optional<QString> meetingFolder);

    QCoro::Task<FinalizeResult> teardown(qint64 stopClickUs);
    void reportFinalize(const FinalizeResult& result);
    // Whether a failed write of the finished meeting reaches the user, or only
    // the log because the user was told of the failure that stopped the capture.
    enum class FailedSave { publish, logOnly };
    void saveFinished(RecordingStore& store, FailedSave failedSave);
    CaptureSession::FailureHandler writeFailureHandler();
    void startDetachedStop(const WriteFailure& failure);
    QCoro::Task<> stopAfterWriteFailure(WriteFailure failure);
    void setRecording(bool recording);
    void setBusy(bool busy);
    void setCurrentRecording(std::optional<Recording> recording);

    ModelPreferences& m_preferences;
    const CaptureDevices m_deviceMakers;
    bool m_isRecording = false;
    std::optional<Recording> m_currentRecording;
    std::optional<QString> m_lastError;
    bool m_needsScreenRecordingPermission = false;
    bool m_busy = false;
    // The store of the running capture, where a capture that ends by itself saves.
    RecordingStore* m_store = nullptr;
    qint64 m_startClickUs = 0;
    std::optional<Timing> m_lastTiming;
    std::chrono::milliseconds m_screenChoiceTimeout{std::chrono::seconds(90)};
    // The running devices (the stream) and the writer state of the capture.
    std::shared_ptr<Devices> m_devices;
    std::shared_ptr<CaptureSession> m_session;
};
