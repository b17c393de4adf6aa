#pragma once

#include "library/Recording.h"

#include <QTimer>
#include <QWidget>

class LiveNotesEditor;
class QLabel;
class RecordingStore;

// The body of a meeting being captured: the band with the pulsing dot and the
// time since the meeting started (read anew from the clock every second, so it
// never drifts), and the user's live notes. Starts and stops nothing. Main thread.
class RecordingInProgressView : public QWidget {
    Q_OBJECT
public:
    RecordingInProgressView(const Recording& recording, RecordingStore& store, QWidget* parent = nullptr);

    void setRecording(const Recording& recording);
    QString elapsedText() const;
    // What the capture records, as the band says it.
    static QString captureHint(const Recording& recording);
    LiveNotesEditor* notesEditor() const { return m_notes; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tick();

    QDateTime m_startedAt;
    QTimer m_timer;
    QLabel* m_hint = nullptr;
    QLabel* m_elapsed = nullptr;
    LiveNotesEditor* m_notes = nullptr;
};
