#include "views/detail/RecordingDetailView.h"

#include "capture/CaptureManager.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "transcription/TranscriptionManager.h"
#include "views/common/DeleteConfirmation.h"
#include "views/common/FormatDuration.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLabel* iconLabel(const QString& symbol, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    return label;
}

RecordingDetailView::BottomTab preferredTab(const Recording& recording)
{
    return recording.notes ? RecordingDetailView::BottomTab::notes : RecordingDetailView::BottomTab::transcript;
}

QWidget* centredMessage(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    if (!symbol.isEmpty())
        layout->addWidget(iconLabel(symbol, 40, page), 0, Qt::AlignHCenter);
    auto* heading = plainLabel(title, TextStyle::headline, page);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = plainLabel(description, TextStyle::subheadline, page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setMinimumWidth(300);
    text->setMaximumWidth(380);
    setTextColor(text, emphasisColor(page, TextEmphasis::secondary));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    return page;
}
}

RecordingDetailView::RecordingDetailView(Recording recording, CaptureManager& capture, RecordingStore& store,
                                         TranscriptionManager& transcription, NotesManager& notes, QWidget* parent)
    : QWidget(parent),
      m_recording(std::move(recording)),
      m_capture(capture),
      m_store(store),
      m_transcription(transcription),
      m_notes(notes),
      m_activeTab(preferredTab(m_recording))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_body = new QStackedWidget(this);
    m_livePage = makeLivePage();
    m_normalPage = makeNormalPage();
    m_notPlayablePage = makeNotPlayablePage();
    m_body->addWidget(m_livePage);
    m_body->addWidget(m_normalPage);
    m_body->addWidget(m_notPlayablePage);
    layout->addWidget(m_body, 1);

    connect(&m_capture, &CaptureManager::isRecordingChanged, this, &RecordingDetailView::refresh);
    connect(&m_capture, &CaptureManager::currentRecordingChanged, this, &RecordingDetailView::refresh);
    connect(&m_capture, &CaptureManager::busyChanged, this, &RecordingDetailView::refresh);
    refresh();
}

QWidget* RecordingDetailView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 14, 16, 14);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    m_title = plainLabel(QString(), TextStyle::title2, header);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_title);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    const QColor secondary = emphasisColor(header, TextEmphasis::secondary);
    meta->addWidget(iconLabel(QStringLiteral("calendar"), 14, header));
    m_started = plainLabel(QString(), TextStyle::caption, header);
    setTextColor(m_started, secondary);
    meta->addWidget(m_started);
    meta->addSpacing(6);
    m_durationIcon = iconLabel(QStringLiteral("clock"), 14, header);
    meta->addWidget(m_durationIcon);
    m_duration = plainLabel(QString(), TextStyle::caption, header);
    setTextColor(m_duration, secondary);
    meta->addWidget(m_duration);
    meta->addStretch();
    column->addLayout(meta);
    row->addLayout(column, 1);

    m_actions = new QToolButton(header);
    m_actions->setIcon(symbolIcon(QStringLiteral("ellipsis.circle")));
    m_actions->setIconSize(QSize(20, 20));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    //: Tooltip of the meeting's actions menu
    m_actions->setToolTip(tr("More actions"));
    auto* menu = new QMenu(m_actions);
    //: Meeting actions menu: delete the meeting
    menu->addAction(symbolIcon(QStringLiteral("trash")), tr("Delete"), this, &RecordingDetailView::confirmDelete);
    m_actions->setMenu(menu);
    row->addWidget(m_actions, 0, Qt::AlignTop);
    return header;
}

QWidget* RecordingDetailView::makeLivePage()
{
    //: Detail area of a meeting that is being recorded right now
    return centredMessage(QStringLiteral("record.circle"), tr("Recording in progress"),
                          //: Detail area of a meeting that is being recorded right now
                          tr("Stop the recording to replay it and see its transcript."), this);
}

QWidget* RecordingDetailView::makeNormalPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(12);
    m_tabs = new QTabBar(page);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    //: Meeting tab: transcript
    m_tabs->addTab(tr("Transcript"));
    //: Meeting tab: notes
    m_tabs->addTab(tr("Notes"));
    //: Meeting tab: chat
    m_tabs->addTab(tr("Chat"));
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { m_activeTab = static_cast<BottomTab>(index); });
    layout->addWidget(m_tabs, 0, Qt::AlignLeft);
    //: Meeting tab content that this version cannot show yet
    layout->addWidget(centredMessage(QString(), QString(), tr("This part of the meeting view is not available yet in this version of Mirvel."), page), 1);
    return page;
}

QWidget* RecordingDetailView::makeNotPlayablePage()
{
    auto* page = centredMessage(QStringLiteral("exclamationmark.circle"),
                                //: Detail area of a meeting whose media file is missing or unfinished
                                tr("Recording not playable"),
                                //: Detail area of a meeting whose media file is missing or unfinished
                                tr("This recording was interrupted before the file finished writing."), this);
    //: Button that deletes a meeting whose media cannot be played
    auto* remove = new QPushButton(symbolIcon(QStringLiteral("trash")), tr("Delete recording"), page);
    connect(remove, &QPushButton::clicked, this, &RecordingDetailView::confirmDelete);
    static_cast<QVBoxLayout*>(page->layout())->addWidget(remove, 0, Qt::AlignHCenter);
    return page;
}

void RecordingDetailView::setRecording(Recording recording)
{
    const bool otherMeeting = recording.id != m_recording.id;
    m_recording = std::move(recording);
    if (otherMeeting)
        m_activeTab = preferredTab(m_recording);
    refresh();
}

bool RecordingDetailView::isLive() const
{
    return m_capture.isRecording() && m_capture.currentRecording() && m_capture.currentRecording()->id == m_recording.id;
}

bool RecordingDetailView::hasPlayableMedia() const
{
    return m_recording.endedAt && QFileInfo::exists(m_recording.mediaPath());
}

void RecordingDetailView::refresh()
{
    m_title->setText(m_recording.title);
    m_started->setText(QLocale().toString(m_recording.startedAt.toLocalTime(), QLocale::ShortFormat));
    const bool hasDuration = m_recording.endedAt.has_value();
    m_durationIcon->setVisible(hasDuration);
    m_duration->setVisible(hasDuration);
    if (hasDuration)
        m_duration->setText(formatDuration(m_recording.startedAt, *m_recording.endedAt));
    const bool live = isLive();
    m_actions->setEnabled(!live && !m_capture.isCapturing(m_recording.id));
    if (QMessageBox* confirmation = m_deleteConfirmation.data(); confirmation && m_capture.isCapturing(m_recording.id))
        confirmation->reject();
    m_body->setCurrentWidget(live ? m_livePage : hasPlayableMedia() ? m_normalPage : m_notPlayablePage);
    const QSignalBlocker blocker(m_tabs);
    m_tabs->setCurrentIndex(static_cast<int>(m_activeTab));
}

void RecordingDetailView::confirmDelete()
{
    // The meeting under a running capture (or its stop) is never deleted: the
    // writer still fills its folder and the stop saves it again.
    if (m_capture.isCapturing(m_recording.id) || m_deleteConfirmation)
        return;
    const QUuid id = m_recording.id;
    m_deleteConfirmation = openDeleteConfirmation(this, m_recording.title, [this, id] {
        if (!m_capture.isCapturing(id))
            m_store.deleteRecording(id);
    });
    connect(m_deleteConfirmation.data(), &QMessageBox::finished, this, [this] { m_deleteConfirmation = nullptr; });
}
