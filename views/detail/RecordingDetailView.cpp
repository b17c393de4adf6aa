/*
 * Shows one meeting: a header with title, recording dot, date, duration, transcript language,
 * participants and an actions menu, above a stacked body. The body has a live page, a finishing
 * page, the normal page and a not-playable page. refresh() picks the body state from the capture
 * manager and the media file on disk. It runs when capture changes, when the window is activated
 * and in setRecording. The normal page holds a Replay disclosure, with a PlayerView created only
 * while it is expanded, and one bottom panel (transcript, notes or chat) that is rebuilt on each
 * tab switch. m_recording is this view's copy; edits go through the store, and writers find the
 * meeting again by id.
 */
#include "views/detail/RecordingDetailView.h"

#include "capture/CaptureManager.h"
#include "chat/ChatManager.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/desktop/FileManager.h"
#include "transcription/TranscriptionManager.h"
#include "views/chat/ChatPanel.h"
#include "views/common/BusySpinner.h"
#include "views/common/DeleteConfirmation.h"
#include "views/common/DetachedTask.h"
#include "views/common/EmptyState.h"
#include "views/common/FolderNotice.h"
#include "views/common/FormatDate.h"
#include "views/common/FormatDuration.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/detail/EditableTitle.h"
#include "views/detail/LiveNotesEditor.h"
#include "views/detail/ParticipantsEditor.h"
#include "views/detail/ParticipantsSummary.h"
#include "views/detail/PlayerView.h"
#include "views/detail/RecordingDot.h"
#include "views/detail/RecordingInProgressView.h"
#include "views/detail/TranscriptLanguageMenu.h"
#include "views/detail/TranscriptPanel.h"
#include "views/notes/NotesPanel.h"

#include <QAbstractButton>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// What the Transcript tab shows of the manager for this meeting: its job, a
// failed job's message, and why its speakers were left unnamed.
TranscriptPanel::Inputs transcriptInputs(const Recording& recording, const TranscriptionManager& transcription)
{
    // The manager's status is shared by all meetings, so a failure is shown only when it belongs
    // to this meeting's id.
    const TranscriptionManager::Status& status = transcription.status();
    const bool failedHere =
        status.kind == TranscriptionManager::Status::Kind::failed && status.recordingId == recording.id;
    return {recording, transcription.isTranscribing(recording.id),
            failedHere ? std::optional<QString>(status.message) : std::nullopt, status,
            transcription.speakerNamingFailure(recording.id)};
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The capsule that shows who took part and opens the participants sheet.
class ParticipantsCapsule : public QAbstractButton {
public:
    explicit ParticipantsCapsule(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(styledFont(TextStyle::caption));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Width: 10 padding, 14 icon, 6 gap, text, 6 gap, 11 pencil, 10 padding; e.g. 100 px of
        // text gives 157. Height: the taller of the font and the 14 px icon, plus 8.
        return {10 + 14 + 6 + metrics.horizontalAdvance(text()) + 6 + 11 + 10, std::max(metrics.height(), 14) + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // Radii of half the height make both ends fully round.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QColor window = palette().color(QPalette::Window);
        painter.fillPath(capsule, underMouse() ? window.darker(115) : window.darker(108));
        const int middle = height() / 2;
        symbolIcon(QStringLiteral("person.2.fill")).paint(&painter, QRect(10, middle - 7, 14, 14));
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
        painter.setPen(palette().color(QPalette::ButtonText));
        // The text starts at 30 = 10 + 14 + 6, the same spacing sizeHint counts.
        painter.drawText(QRect(30, 0, textWidth, height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
        painter.setOpacity(0.42);
        // The pencil sits 6 px after the text, centred vertically by its 11 px box.
        symbolIcon(QStringLiteral("pencil")).paint(&painter, QRect(30 + textWidth + 6, middle - 5, 11, 11));
    }
};

// The "Replay" disclosure row: chevron, picture, title and duration.
class DisclosureRow : public QAbstractButton {
public:
    explicit DisclosureRow(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        m_chevron = new QLabel(this);
        row->addWidget(m_chevron);
        row->addWidget(symbolLabel(QStringLiteral("play.rectangle"), 16, this));
        //: Disclosure that shows the meeting's player
        QLabel* title = plainLabel(tr("Replay"), TextStyle::subheadline, this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        row->addWidget(title);
        m_duration = plainLabel(QString(), TextStyle::caption, this);
        setTextColor(m_duration, emphasisColor(this, TextEmphasis::secondary));
        row->addWidget(m_duration);
        row->addStretch();
        // The labels let clicks through, so the whole row acts as the checkable button.
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(this, &QAbstractButton::toggled, this, [this] { refreshChevron(); });
        refreshChevron();
    }
    QLabel* duration() const { return m_duration; }
    // QAbstractButton has no size of its own to offer, so the row's layout decides it.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Nothing is painted behind the labels; the row draws no button frame.
    void paintEvent(QPaintEvent*) override {}

private:
    void refreshChevron()
    {
        m_chevron->setPixmap(
            symbolIcon(isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")).pixmap(12, 12));
    }
    QLabel* m_chevron;
    QLabel* m_duration;
};
}

RecordingDetailView::BottomTab RecordingDetailView::preferredTab(const Recording& recording)
{
    // A meeting with generated notes opens on Notes; otherwise it opens on Transcript.
    return recording.notes ? BottomTab::notes : BottomTab::transcript;
}

std::optional<QString> RecordingDetailView::mediaPath(const RecordingStore& store, const Recording& recording)
{
    // A meeting with no stored media name falls back to "recording.mp4" in its folder.
    const QString name = recording.mediaFilename.value_or(QStringLiteral("recording.mp4"));
    // A stored name that is not a bare file name could point anywhere: not playable.
    if (!Recording::isBareFileName(name))
        return std::nullopt;
    return QDir(store.folderPath(recording.id)).filePath(name);
}

RecordingDetailView::RecordingDetailView(Recording recording, const AppManagers& managers, QWidget* parent)
    : QWidget(parent),
      m_recording(std::move(recording)),
      m_managers(managers),
      m_activeTab(preferredTab(m_recording))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(this));

    // The live page starts empty; refresh adds the live view to it only while recording.
    m_body = new QStackedWidget(this);
    m_livePage = new QWidget(this);
    m_liveLayout = new QVBoxLayout(m_livePage);
    m_liveLayout->setContentsMargins(0, 0, 0, 0);
    m_finishingPage = makeFinishingPage();
    m_normalPage = makeNormalPage();
    m_notPlayablePage = makeNotPlayablePage();
    for (QWidget* page : {m_livePage, m_finishingPage, m_normalPage, m_notPlayablePage})
        m_body->addWidget(page);
    layout->addWidget(m_body, 1);

    // Capture changes rerun the whole refresh; transcription status changes only update the
    // transcript panel's inputs.
    connect(&m_managers.capture, &CaptureManager::isRecordingChanged, this, &RecordingDetailView::refresh);
    connect(&m_managers.capture, &CaptureManager::currentRecordingChanged, this, &RecordingDetailView::refresh);
    connect(&m_managers.capture, &CaptureManager::busyChanged, this, &RecordingDetailView::refresh);
    connect(&m_managers.transcription, &TranscriptionManager::statusChanged, this, &RecordingDetailView::refreshTranscriptPanel);
    // The first bottom panel is built before refresh picks the page and fills the header.
    showTab(m_activeTab);
    refresh();
}

QWidget* RecordingDetailView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 14, 16, 14);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    m_title = new EditableTitle(m_recording, m_managers.store, header);
    titleRow->addWidget(m_title, 1);
    m_dot = new RecordingDot(10, header);
    titleRow->addWidget(m_dot);
    column->addLayout(titleRow);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(4);
    const QColor secondary = emphasisColor(header, TextEmphasis::secondary);
    meta->addWidget(symbolLabel(QStringLiteral("calendar"), 14, header));
    m_started = plainLabel(QString(), TextStyle::caption, header);
    setTextColor(m_started, secondary);
    meta->addWidget(m_started);
    meta->addSpacing(8);
    m_durationIcon = symbolLabel(QStringLiteral("clock"), 14, header);
    meta->addWidget(m_durationIcon);
    m_duration = plainLabel(QString(), TextStyle::caption, header);
    setTextColor(m_duration, secondary);
    meta->addWidget(m_duration);
    meta->addSpacing(8);
    m_languageMenu = new TranscriptLanguageMenu(m_recording, m_managers.store, header);
    meta->addWidget(m_languageMenu);
    meta->addStretch();
    column->addLayout(meta);

    m_participants = new ParticipantsCapsule(header);
    //: Tooltip of the participants button
    m_participants->setToolTip(tr("Edit meeting participants (used to attribute statements in notes and chat)"));
    connect(m_participants, &QAbstractButton::clicked, this, &RecordingDetailView::editParticipants);
    column->addWidget(m_participants, 0, Qt::AlignLeft);
    row->addLayout(column, 1);

    m_actions = new QToolButton(header);
    m_actions->setIcon(symbolIcon(QStringLiteral("ellipsis.circle")));
    m_actions->setIconSize(QSize(20, 20));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    // Hides the dropdown arrow so only the ellipsis icon shows.
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    //: Tooltip of the meeting's actions menu
    m_actions->setToolTip(tr("More actions"));
    auto* menu = new QMenu(m_actions);
    //: Meeting actions menu: show the meeting's file in the file manager
    menu->addAction(symbolIcon(QStringLiteral("folder")), tr("Show in Files"), this, &RecordingDetailView::showInFiles);
    menu->addSeparator();
    //: Meeting actions menu: delete the meeting
    menu->addAction(symbolIcon(QStringLiteral("trash")), tr("Delete"), this, &RecordingDetailView::confirmDelete);
    m_actions->setMenu(menu);
    row->addWidget(m_actions, 0, Qt::AlignTop);
    return header;
}

QWidget* RecordingDetailView::makeFinishingPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    layout->addWidget(new BusySpinner(24, page), 0, Qt::AlignHCenter);
    //: Detail area of a meeting whose recording was just stopped and is being saved
    layout->addWidget(plainLabel(tr("Finishing…"), TextStyle::headline, page), 0, Qt::AlignHCenter);
    return page;
}

QWidget* RecordingDetailView::makeNormalPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_tabs = new QTabBar(page);
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setMaximumWidth(320);
    //: Meeting tab: transcript
    m_tabs->addTab(tr("Transcript"));
    //: Meeting tab: notes
    m_tabs->addTab(tr("Notes"));
    //: Meeting tab: chat
    m_tabs->addTab(tr("Chat"));
    // The tab index is cast straight to BottomTab, so the order of the tabs added above must match
    // the BottomTab values.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { setActiveTab(static_cast<BottomTab>(index)); });
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 8, 16, 0);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    layout->addLayout(tabRow);
    layout->addWidget(divider(page));

    auto* scroller = new QScrollArea(page);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    // No horizontal scrolling: the content width follows the viewport.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroller);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(16);

    m_missingMediaNotice = makeMissingMediaNotice(content);
    column->addWidget(m_missingMediaNotice);
    // The replay container holds the toggle and, while expanded, the player that setReplayExpanded
    // adds below it.
    m_replay = new QWidget(content);
    QWidget* replay = m_replay;
    m_replayLayout = new QVBoxLayout(replay);
    m_replayLayout->setContentsMargins(0, 6, 0, 6);
    m_replayLayout->setSpacing(8);
    auto* toggle = new DisclosureRow(replay);
    m_replayToggle = toggle;
    m_replayDuration = toggle->duration();
    connect(toggle, &QAbstractButton::toggled, this, &RecordingDetailView::setReplayExpanded);
    m_replayLayout->addWidget(toggle);
    column->addWidget(replay);

    // Holds the single bottom panel that showTab creates.
    m_panelLayout = new QVBoxLayout;
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_panelLayout);
    column->addStretch();
    scroller->setWidget(content);
    layout->addWidget(scroller, 1);
    return page;
}

QWidget* RecordingDetailView::makeNotPlayablePage()
{
    auto* page = new EmptyState(QStringLiteral("exclamationmark.circle"),
                                //: Detail area of a meeting whose media file is missing or unfinished
                                tr("Recording not playable"),
                                //: Detail area of a meeting whose media file is missing or unfinished
                                tr("This recording was interrupted before the file finished writing."), this);
    //: Button that deletes a meeting whose media cannot be played
    auto* remove = new QPushButton(symbolIcon(QStringLiteral("trash")), tr("Delete recording"), page);
    connect(remove, &QPushButton::clicked, this, &RecordingDetailView::confirmDelete);
    // The file may still be worth keeping: the user can take it from the folder.
    auto* buttons = new QWidget(page);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(showInFilesButton(buttons));
    // The delete button moves into the row beside Show in Files.
    remove->setParent(buttons);
    row->addWidget(remove);
    page->actions()->addWidget(buttons, 0, Qt::AlignHCenter);
    return page;
}

QWidget* RecordingDetailView::makeMissingMediaNotice(QWidget* parent)
{
    auto* notice = new QFrame(parent);
    notice->setObjectName(QStringLiteral("missingMediaNotice"));
    notice->setStyleSheet(
        QStringLiteral("#missingMediaNotice { background: rgba(255, 204, 0, 26); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 16, notice), 0, Qt::AlignTop);
    //: Detail area of a meeting whose media file is no longer in its folder; its transcript, notes and chat stay shown below
    QLabel* text = plainLabel(tr("The media file of this meeting is missing. It may have been moved or deleted; "
                                 "the transcript, notes and chat are still here."),
                              TextStyle::subheadline, notice);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    row->addWidget(showInFilesButton(notice), 0, Qt::AlignVCenter);
    return notice;
}

QPushButton* RecordingDetailView::showInFilesButton(QWidget* parent)
{
    //: Button that shows the meeting's file, or its folder, in the file manager
    auto* button = new QPushButton(symbolIcon(QStringLiteral("folder")), tr("Show in Files"), parent);
    connect(button, &QPushButton::clicked, this, &RecordingDetailView::showInFiles);
    return button;
}

QWidget* RecordingDetailView::makeTranscriptTab()
{
    const auto onTranscribe = [this](std::optional<QString> language, std::optional<TranscriptionSource> source) {
        // Only one transcription runs at a time. Returning false tells the panel nothing was
        // started.
        if (m_managers.transcription.isBusy())
            return false;
        // The meeting as this view holds it; the manager finds it again before writing.
        Recording recording = m_recording;
        startDetached(m_managers.transcription.transcribe(std::move(recording), m_managers.store, std::move(language), source));
        return true;
    };
    auto* panel = new TranscriptPanel(transcriptInputs(m_recording, m_managers.transcription), onTranscribe,
                                      [this] { m_managers.transcription.dismissError(); }, m_managers.store,
                                      m_managers.keys, m_managers.preferences, this);
    connect(panel, &TranscriptPanel::cancelRequested, &m_managers.transcription, &TranscriptionManager::cancel);
    return panel;
}

QWidget* RecordingDetailView::makeNotesTab()
{
    auto* panel = new NotesPanel(
        NotesPanel::Services{m_managers.notes, m_managers.store, m_managers.keys, m_managers.preferences,
                             m_managers.mapReduceProgress, m_managers.chat.engines()},
        this);
    // The personal notes editor is built with isLive false and a 100 px minimum height, and no
    // parent is passed here.
    panel->setPersonalNotesEditor(new LiveNotesEditor(m_recording.id, false, 100, m_managers.store));
    panel->setRecording(m_recording);
    return panel;
}

QWidget* RecordingDetailView::makeChatTab()
{
    auto* panel = new ChatPanel(m_managers.chat, m_managers.store, m_managers.keys, this);
    panel->setRecording(m_recording);
    return panel;
}

ParticipantsEditor* RecordingDetailView::participantsSheet() const
{
    // Null once the sheet has closed and deleted itself.
    return m_participantsSheet.data();
}

TranscriptPanel* RecordingDetailView::transcriptPanel() const
{
    // Null while the Notes or Chat tab is shown.
    return qobject_cast<TranscriptPanel*>(m_panel);
}

void RecordingDetailView::setActiveTab(BottomTab tab)
{
    // Choosing the current tab again keeps its panel; a null m_panel forces a rebuild.
    if (tab == m_activeTab && m_panel)
        return;
    showTab(tab);
}

void RecordingDetailView::showTab(BottomTab tab)
{
    m_activeTab = tab;
    // Each switch starts from a fresh panel, so whatever the previous tab showed is gone.
    delete m_panel;
    switch (tab) {
    case BottomTab::transcript: m_panel = makeTranscriptTab(); break;
    case BottomTab::notes: m_panel = makeNotesTab(); break;
    case BottomTab::chat: m_panel = makeChatTab(); break;
    }
    m_panelLayout->addWidget(m_panel);
    arrangeReplayAndPanel();
    // Without the blocker, setCurrentIndex would emit currentChanged and call setActiveTab back.
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(static_cast<int>(tab));
}

void RecordingDetailView::arrangeReplayAndPanel()
{
    // The chat fills the window's height; the other tabs keep their own and
    // leave spare room below. Beside an open player the chat must still show
    // its replies and its input field without scrolling the page: the two
    // share the height, each giving way to a smaller least height than alone.
    const bool chat = m_activeTab == BottomTab::chat;
    // The panel layout's parent is the content column from makeNormalPage.
    if (auto* column = qobject_cast<QBoxLayout*>(m_panelLayout->parent())) {
        column->setStretchFactor(m_panelLayout, chat ? 1 : 0);
        column->setStretchFactor(m_replay, chat && m_player ? 1 : 0);
    }
    if (m_player)
        m_player->setMinimumHeight(chat ? 160 : 360);
    if (auto* panel = qobject_cast<ChatPanel*>(m_panel))
        panel->setCompact(m_player != nullptr);
}

void RecordingDetailView::setRecording(Recording recording)
{
    // Another meeting resets the bottom tab to its preferred one. The same meeting updates the
    // current panel in place.
    const bool otherMeeting = recording.id != m_recording.id;
    m_recording = std::move(recording);
    m_title->setRecording(m_recording);
    m_languageMenu->setRecording(m_recording);
    if (otherMeeting)
        showTab(preferredTab(m_recording));
    else if (m_activeTab == BottomTab::transcript)
        refreshTranscriptPanel();
    else if (auto* notesPanel = qobject_cast<NotesPanel*>(m_panel))
        notesPanel->setRecording(m_recording);
    else if (auto* chatPanel = qobject_cast<ChatPanel*>(m_panel))
        chatPanel->setRecording(m_recording);
    refresh();
}

bool RecordingDetailView::event(QEvent* event)
{
    // The window passes its activation down to the widgets it shows.
    if (event->type() == QEvent::WindowActivate) {
        // On returning to the window, changes made meanwhile, such as a media file moved away,
        // show up.
        refreshTranscriptPanel();
        refresh();
    }
    return QWidget::event(event);
}

void RecordingDetailView::setReplayExpanded(bool expanded)
{
    // The toggle's own signal brings the change back here.
    if (m_replayToggle->isChecked() != expanded) {
        m_replayToggle->setChecked(expanded);
        return;
    }
    // m_replayExpanded remembers the choice, so refresh can rebuild the player when the page turns
    // normal again.
    m_replayExpanded = expanded;
    if (!expanded) {
        // Collapsing destroys the player rather than hiding it; the next expand builds a new one.
        delete std::exchange(m_player, nullptr);
    } else if (!m_player && m_bodyState == BodyState::normal) {
        // With no usable path the player gets an empty string.
        m_player = new PlayerView(mediaPath(m_managers.store, m_recording).value_or(QString()), this);
        m_replayLayout->addWidget(m_player);
    }
    arrangeReplayAndPanel();
}

bool RecordingDetailView::isLive() const
{
    const CaptureManager& capture = m_managers.capture;
    // Live only when the running capture is this very meeting.
    return capture.isRecording() && capture.currentRecording() && capture.currentRecording()->id == m_recording.id;
}

bool RecordingDetailView::hasPlayableMedia() const
{
    // Without an end time the meeting is still recording or not yet saved, so it is never
    // playable.
    if (!m_recording.endedAt)
        return false;
    const std::optional<QString> path = mediaPath(m_managers.store, m_recording);
    // Only a regular file counts; a directory at that path does not.
    return path && QFileInfo(*path).isFile();
}

bool RecordingDetailView::hasMissingMediaButContent() const
{
    const std::optional<QString> path = mediaPath(m_managers.store, m_recording);
    // Uses exists, not isFile: something else at the media path means the case is not missing
    // media, and it falls through to not playable.
    if (path && QFileInfo::exists(*path))
        return false;
    // Set and non-empty. Notes count as soon as they are present at all.
    const auto present = [](const auto& field) { return field && !field->isEmpty(); };
    const Recording& meeting = m_recording;
    return present(meeting.transcript) || present(meeting.segments) || meeting.notes.has_value()
           || present(meeting.chatHistory) || present(meeting.userNotes);
}

void RecordingDetailView::refreshTranscriptPanel()
{
    if (TranscriptPanel* panel = transcriptPanel())
        panel->setInputs(transcriptInputs(m_recording, m_managers.transcription));
}

void RecordingDetailView::refreshHeader()
{
    m_started->setText(abbreviatedDateTime(m_recording.startedAt));
    const bool hasDuration = m_recording.endedAt.has_value();
    m_durationIcon->setVisible(hasDuration);
    m_duration->setVisible(hasDuration);
    const QString duration = hasDuration ? formatDuration(m_recording.startedAt, *m_recording.endedAt) : QString();
    m_duration->setText(duration);
    m_replayDuration->setVisible(hasDuration);
    // The Replay row repeats the duration after a middle dot; without an end time it is hidden.
    m_replayDuration->setText(QStringLiteral("· ") + duration);
    // The language menu appears only for a meeting with a non-empty transcript.
    m_languageMenu->setVisible(m_recording.transcript && !m_recording.transcript->isEmpty());
    m_participants->setText(participantsSummary(m_recording.participants));
    // The capsule's sizeHint depends on its text, so the layout must ask again.
    m_participants->updateGeometry();
}

void RecordingDetailView::refresh()
{
    refreshHeader();
    const bool live = isLive();
    m_dot->setVisible(live);
    // The actions menu is off while this meeting is live or still being captured.
    m_actions->setEnabled(!live && !m_managers.capture.isCapturing(m_recording.id));
    // A delete confirmation already open is dismissed once a capture of this meeting runs.
    if (QMessageBox* confirmation = m_deleteConfirmation.data(); confirmation && m_managers.capture.isCapturing(m_recording.id))
        confirmation->reject();

    // Between Stop and the saved end time the meeting has no end yet; it is
    // finishing, not broken, and must not be offered for deletion.
    // A meeting whose media went missing keeps its transcript, notes and chat in reach.
    const BodyState state = live                                                            ? BodyState::live
                            : hasPlayableMedia()                                            ? BodyState::normal
                            : m_managers.capture.isCapturing(m_recording.id) && !m_recording.endedAt ? BodyState::finishing
                            : hasMissingMediaButContent()                                   ? BodyState::mediaMissing
                                                                                            : BodyState::notPlayable;
    // The live view is created once and then only given the newer copy of the meeting.
    if (state == BodyState::live) {
        if (!m_liveView) {
            m_liveView = new RecordingInProgressView(m_recording, m_managers.store, m_livePage);
            m_liveLayout->addWidget(m_liveView);
        } else {
            m_liveView->setRecording(m_recording);
        }
    } else if (m_liveView) {
        // Leaving the page first writes any notes still pending.
        // Writing those notes publishes the meeting again, which comes back here.
        m_body->setCurrentWidget(m_finishingPage);
        delete std::exchange(m_liveView, nullptr);
    }
    // Stored before the replay handling below, because setReplayExpanded builds a player only in
    // the normal state.
    m_bodyState = state;
    // With missing media there is nothing to replay, so the notice takes the disclosure's place.
    m_replay->setVisible(state != BodyState::mediaMissing);
    m_missingMediaNotice->setVisible(state == BodyState::mediaMissing);
    switch (state) {
    case BodyState::live: m_body->setCurrentWidget(m_livePage); break;
    case BodyState::finishing: m_body->setCurrentWidget(m_finishingPage); break;
    case BodyState::normal:
    case BodyState::mediaMissing: m_body->setCurrentWidget(m_normalPage); break;
    case BodyState::notPlayable: m_body->setCurrentWidget(m_notPlayablePage); break;
    }
    // A remembered expanded Replay either retargets the existing player or creates one when the
    // state turns normal.
    if (state == BodyState::normal && m_replayExpanded) {
        if (m_player)
            m_player->setPath(mediaPath(m_managers.store, m_recording).value_or(QString()));
        else
            setReplayExpanded(true);
    } else if (state != BodyState::normal && m_player) {
        delete std::exchange(m_player, nullptr);
        arrangeReplayAndPanel();
    }
}

void RecordingDetailView::editParticipants()
{
    // Only one sheet at a time; a click while it is open does nothing.
    if (m_participantsSheet)
        return;
    auto* sheet = new ParticipantsEditor(m_recording, m_managers.store, this);
    // Deleted on close, which turns the QPointer null so the next click can open a new sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_participantsSheet = sheet;
    // open() shows the window-modal sheet without blocking this call.
    sheet->open();
}

void RecordingDetailView::showInFiles()
{
    const QString folder = m_managers.store.folderPath(m_recording.id);
    const std::optional<QString> file = mediaPath(m_managers.store, m_recording);
    // The fallback may run after this view is gone; the QPointer makes it do nothing then.
    const QPointer<RecordingDetailView> view(this);
    // Reveals the file when present, otherwise opens the folder. If the folder cannot be opened,
    // its path is shown in a notice. When neither exists, nothing happens.
    if (file && QFileInfo::exists(*file)) {
        showFileInFileManager(*file, folder, [view, folder] {
            if (view)
                view->showFolderPath(folder);
        });
    } else if (QFileInfo::exists(folder) && !openFolder(folder)) {
        showFolderPath(folder);
    }
}

QMessageBox* RecordingDetailView::folderNotice() const
{
    return m_folderNotice.data();
}

void RecordingDetailView::showFolderPath(const QString& folder)
{
    // Replaces any notice still open, so only one shows.
    delete m_folderNotice;
    m_folderNotice = openFolderNotice(
        //: Notice shown when no file manager can show a meeting's files
        this, tr("No file manager is set up on this computer to show the meeting's files."), folder);
}

void RecordingDetailView::confirmDelete()
{
    // The meeting under a running capture (or its stop) is never deleted: the
    // writer still fills its folder and the stop saves it again.
    if (m_managers.capture.isCapturing(m_recording.id) || m_deleteConfirmation)
        return;
    // The id is captured by value, so the callback deletes the meeting that was asked about.
    const QUuid id = m_recording.id;
    m_deleteConfirmation = openDeleteConfirmation(this, m_recording.title, [this, id] {
        // Checked again: a capture of this meeting may have started while the dialog was open.
        if (!m_managers.capture.isCapturing(id))
            m_managers.store.deleteRecording(id);
    });
    // Clearing the pointer lets a later Delete open a new confirmation.
    connect(m_deleteConfirmation.data(), &QMessageBox::finished, this, [this] { m_deleteConfirmation = nullptr; });
}
