#pragma once

#include "library/Recording.h"
#include "views/common/AppManagers.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class EditableTitle;
class ParticipantsEditor;
class PlayerView;
class QAbstractButton;
class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class RecordingDot;
class RecordingInProgressView;
class TranscriptLanguageMenu;
class TranscriptPanel;

// The screen of one meeting: header (title, start, duration, language,
// participants, actions), then the live view while this meeting is captured, a
// short "Finishing…" state while its stop is saving it, the player and the
// Transcript, Notes and Chat tabs when its media can be played, the same tabs
// under a notice when the media file is missing but the meeting has a
// transcript, notes or chat, or else the not-playable state that offers
// deletion and the meeting's folder. The main window hands it the
// meeting's current value after every change; that, and the window's
// activation, decide the state again from what the folder holds now. The view changes the library
// itself only by deleting the meeting; the embedded views save their own edits.
// Main thread.
class RecordingDetailView : public QWidget {
    Q_OBJECT
public:
    enum class BottomTab { transcript, notes, chat };
    enum class BodyState { live, finishing, normal, mediaMissing, notPlayable };

    RecordingDetailView(Recording recording, const AppManagers& managers, QWidget* parent = nullptr);

    const Recording& recording() const { return m_recording; }
    // The main window's newest value of the meeting shown here, or another meeting.
    void setRecording(Recording recording);

    BottomTab activeTab() const { return m_activeTab; }
    void setActiveTab(BottomTab tab);
    BodyState bodyState() const { return m_bodyState; }
    // True while this very meeting is being captured.
    bool isLive() const;
    // The media file, or nothing when the stored name would leave the meeting's folder.
    static std::optional<QString> mediaPath(const RecordingStore& store, const Recording& recording);
    static BottomTab preferredTab(const Recording& recording);

    // Asks for confirmation, then deletes the meeting. Refused while it is being captured.
    void confirmDelete();
    void editParticipants();
    void setReplayExpanded(bool expanded);
    // Shows the media file selected in the file manager, else opens the folder,
    // else says where the folder is.
    void showInFiles();
    // Says that no file manager could show the meeting, with the folder's path to copy.
    void showFolderPath(const QString& folder);

    EditableTitle* title() const { return m_title; }
    TranscriptLanguageMenu* languageMenu() const { return m_languageMenu; }
    QAbstractButton* participantsButton() const { return m_participants; }
    QToolButton* actionsButton() const { return m_actions; }
    TranscriptPanel* transcriptPanel() const;
    PlayerView* player() const { return m_player; }
    QMessageBox* folderNotice() const;
    RecordingInProgressView* liveView() const { return m_liveView; }
    ParticipantsEditor* participantsSheet() const;

protected:
    // The window coming to the front looks at the media file again: it may
    // have been put back, or taken away, meanwhile.
    bool event(QEvent* event) override;

private:
    void refresh();
    void refreshHeader();
    void refreshTranscriptPanel();
    void showTab(BottomTab tab);
    // Shares the page's height between an open player and the chat.
    void arrangeReplayAndPanel();
    QWidget* makeHeader();
    QWidget* makeNormalPage();
    QWidget* makeNotPlayablePage();
    QWidget* makeMissingMediaNotice(QWidget* parent);
    QPushButton* showInFilesButton(QWidget* parent);
    QWidget* makeFinishingPage();
    QWidget* makeTranscriptTab();
    // The Notes tab's panel goes here.
    QWidget* makeNotesTab();
    // The Chat tab's panel goes here.
    QWidget* makeChatTab();
    bool hasPlayableMedia() const;
    // No file at the media path, but a transcript, notes, own notes or chat to show.
    bool hasMissingMediaButContent() const;

    Recording m_recording;
    const AppManagers m_managers;
    BottomTab m_activeTab = BottomTab::transcript;
    BodyState m_bodyState = BodyState::notPlayable;
    bool m_replayExpanded = false;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<QMessageBox> m_folderNotice;
    QPointer<ParticipantsEditor> m_participantsSheet;

    EditableTitle* m_title = nullptr;
    RecordingDot* m_dot = nullptr;
    QLabel* m_started = nullptr;
    QLabel* m_durationIcon = nullptr;
    QLabel* m_duration = nullptr;
    TranscriptLanguageMenu* m_languageMenu = nullptr;
    QAbstractButton* m_participants = nullptr;
    QToolButton* m_actions = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_livePage = nullptr;
    QVBoxLayout* m_liveLayout = nullptr;
    RecordingInProgressView* m_liveView = nullptr;
    QWidget* m_finishingPage = nullptr;
    QWidget* m_normalPage = nullptr;
    QWidget* m_notPlayablePage = nullptr;
    QTabBar* m_tabs = nullptr;
    QWidget* m_missingMediaNotice = nullptr;
    QWidget* m_replay = nullptr;
    QAbstractButton* m_replayToggle = nullptr;
    QLabel* m_replayDuration = nullptr;
    QVBoxLayout* m_replayLayout = nullptr;
    PlayerView* m_player = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    QWidget* m_panel = nullptr;
};
