#pragma once

#include "library/Recording.h"

#include <QPointer>
#include <QWidget>

class CaptureManager;
class NotesManager;
class QLabel;
class QMessageBox;
class QStackedWidget;
class QTabBar;
class QToolButton;
class RecordingStore;
class TranscriptionManager;

// The screen of one meeting. The main window hands it the meeting's current
// value from the store after every change; the view itself changes the library
// only by deleting the meeting.
class RecordingDetailView : public QWidget {
    Q_OBJECT
public:
    enum class BottomTab { transcript, notes, chat };

    RecordingDetailView(Recording recording, CaptureManager& capture, RecordingStore& store,
                        TranscriptionManager& transcription, NotesManager& notes, QWidget* parent = nullptr);

    const Recording& recording() const { return m_recording; }
    // The main window's newest value of the meeting shown here, or another meeting.
    void setRecording(Recording recording);

    BottomTab activeTab() const { return m_activeTab; }
    // True while this very meeting is being captured.
    bool isLive() const;

    // Asks for confirmation, then deletes the meeting. Refused while it is being captured.
    void confirmDelete();

private:
    void refresh();
    QWidget* makeHeader();
    QWidget* makeNotPlayablePage();
    QWidget* makeNormalPage();
    QWidget* makeLivePage();
    bool hasPlayableMedia() const;

    Recording m_recording;
    CaptureManager& m_capture;
    RecordingStore& m_store;
    TranscriptionManager& m_transcription;
    NotesManager& m_notes;
    BottomTab m_activeTab = BottomTab::transcript;
    QPointer<QMessageBox> m_deleteConfirmation;

    QLabel* m_title = nullptr;
    QLabel* m_started = nullptr;
    QLabel* m_durationIcon = nullptr;
    QLabel* m_duration = nullptr;
    QToolButton* m_actions = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_livePage = nullptr;
    QWidget* m_normalPage = nullptr;
    QWidget* m_notPlayablePage = nullptr;
    QTabBar* m_tabs = nullptr;
};
