#pragma once

#include "library/Recording.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <optional>

class CaptureManager;
class NotesManager;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class TranscriptionManager;

// The three small state dots of a row: transcript, notes, chat.
class StatusDots : public QWidget {
    Q_OBJECT
public:
    explicit StatusDots(QWidget* parent = nullptr);
    void setStates(bool transcript, bool notes, bool chat);

private:
    class Dot;
    Dot* m_transcript;
    Dot* m_notes;
    Dot* m_chat;
};

// The red dot that pulses beside the title of the meeting being captured.
class RecordingPulse : public QWidget {
    Q_OBJECT
public:
    explicit RecordingPulse(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }
    // 0 to 1 with a period of 1.8 s, from the time since 1 January 2001 UTC.
    static double phase(const QDateTime& at);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
};

// "Recording · 12:34", advancing once a second while shown.
class LiveElapsedLine : public QWidget {
    Q_OBJECT
public:
    explicit LiveElapsedLine(const QDateTime& startedAt, QWidget* parent = nullptr);
};

// One meeting of the list: title with state dots, a status line telling what
// happens to it now (or its facts), and a preview of its notes or transcript.
class RecordingRow : public QWidget {
    Q_OBJECT
public:
    RecordingRow(Recording recording, CaptureManager& capture, TranscriptionManager& transcription,
                 NotesManager& notes, QWidget* parent = nullptr);

    const Recording& recording() const { return m_recording; }
    void setRecording(Recording recording);

    bool isLive() const;
    std::optional<QString> previewText() const;

signals:
    // The row's lines changed; its list entry should take the new height.
    void contentChanged();

private:
    void refresh();
    void clearStatusLine();
    void showFacts();
    void showWorking(const QString& text, const QColor& color);

    Recording m_recording;
    CaptureManager& m_capture;
    TranscriptionManager& m_transcription;
    NotesManager& m_notes;

    QHBoxLayout* m_header = nullptr;
    RecordingPulse* m_pulse = nullptr;
    QLabel* m_title = nullptr;
    StatusDots* m_dots = nullptr;
    QHBoxLayout* m_statusLine = nullptr;
    QLabel* m_preview = nullptr;
    enum class StatusKind { none, live, transcribing, generating, facts };
    StatusKind m_statusKind = StatusKind::none;
};
