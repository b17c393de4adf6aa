#pragma once

#include "library/Recording.h"

#include <QWidget>

class LiveNotesEditor;
class QLabel;
class RecordingStore;
class RunningTimeLabel;

// The body of a meeting being captured: the band with the pulsing dot and the
// time since the meeting started (read anew from the clock at each whole
// second, so it never drifts), and the user's live notes. Starts and stops
// nothing. Main thread.
class RecordingInProgressView : public QWidget {
    Q_OBJECT
public:
    RecordingInProgressView(const Recording& recording, RecordingStore& store, QWidget* parent = nullptr);

    void setRecording(const Recording& recording);
    QString elapsedText() const;
    // What the capture records, as the band says it.
    static QString captureHint(const Recording& recording);
    LiveNotesEditor* notesEditor() const { return m_notes; }

private:
    QLabel* m_hint = nullptr;
    RunningTimeLabel* m_elapsed = nullptr;
    LiveNotesEditor* m_notes = nullptr;
};
