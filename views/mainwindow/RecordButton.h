#pragma once

#include <QDateTime>
#include <QPointer>
#include <QToolButton>

class CaptureManager;
class NotesManager;
class PreRecordingSheet;
class QHBoxLayout;
class RecordingStore;
class TranscriptionManager;

// "Stop · 12:34": the Record button's face while a capture runs.
class StopButtonLabel : public QWidget {
    Q_OBJECT
public:
    explicit StopButtonLabel(const QDateTime& startedAt, QWidget* parent = nullptr);
};

// The one control that starts and stops a capture (Ctrl+R). Idle, it opens the
// pre-recording sheet; while a capture runs, it stops it and runs the
// follow-up. While a start or stop is under way, a press does nothing.
class RecordButton : public QToolButton {
    Q_OBJECT
public:
    RecordButton(CaptureManager& capture, RecordingStore& store, TranscriptionManager& transcription,
                 NotesManager& notes, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The open pre-recording sheet, if any.
    PreRecordingSheet* setupSheet() const;
    StopButtonLabel* stopLabel() const { return m_stopLabel; }

private:
    void refresh();
    void press();
    void closeSetupSheet();

    CaptureManager& m_capture;
    RecordingStore& m_store;
    TranscriptionManager& m_transcription;
    NotesManager& m_notes;
    QPointer<PreRecordingSheet> m_setupSheet;
    QHBoxLayout* m_face = nullptr;
    QWidget* m_recordLabel = nullptr;
    StopButtonLabel* m_stopLabel = nullptr;
};
