/*
 * Implements the toolbar's record control: a tool button whose face is a layout of child widgets
 * rather than its own text. The face holds an idle Record label and, only while the capture
 * manager has a current recording, a StopButtonLabel built from that recording's start time.
 * refresh creates or deletes the StopButtonLabel on each recording signal and hides the idle label
 * to match. press acts on the capture state: it ignores presses while busy and stops with a
 * follow-up while recording. Otherwise it opens a single window-modal pre-recording sheet whose
 * start callback closes it and launches the capture.
 */
#include "views/mainwindow/RecordButton.h"

#include "capture/CaptureManager.h"
#include "followup/PostRecordingFollowUp.h"
#include "views/capture/PreRecordingSheet.h"
#include "views/common/DetachedTask.h"
#include "views/common/RunningTimeLabel.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
QLabel* iconLabel(const QIcon& icon, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(18, 18));
    return label;
}
}

StopButtonLabel::StopButtonLabel(const QDateTime& startedAt, QWidget* parent) : QWidget(parent)
{
    // Transparent for the mouse so clicks over the labels reach the button and emit clicked.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(iconLabel(bundledSymbolIcon(QStringLiteral("stop.circle.fill")), this));
    //: The Record button's face while a capture runs
    QLabel* stop = plainLabel(tr("Stop"), TextStyle::body, this);
    setTextColor(stop, recordingRed());
    layout->addWidget(stop);
    QLabel* dot = plainLabel(QStringLiteral("·"), TextStyle::body, this);
    setTextColor(dot, emphasisColor(this, TextEmphasis::secondary));
    layout->addWidget(dot);
    auto* elapsed = new RunningTimeLabel(startedAt, TextStyle::body, this);
    setTextColor(elapsed, emphasisColor(this, TextEmphasis::secondary));
    layout->addWidget(elapsed);
}

RecordButton::RecordButton(CaptureManager& capture, RecordingStore& store, TranscriptionManager& transcription,
                           NotesManager& notes, ModelPreferences& preferences, QWidget* parent)
    : QToolButton(parent), m_capture(capture), m_store(store), m_transcription(transcription), m_notes(notes),
      m_preferences(preferences)
{
    setAutoRaise(true);
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_face = new QHBoxLayout(this);
    m_face->setContentsMargins(8, 2, 8, 2);

    m_recordLabel = new QWidget(this);
    m_recordLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* record = new QHBoxLayout(m_recordLabel);
    record->setContentsMargins(0, 0, 0, 0);
    record->setSpacing(5);
    record->addWidget(iconLabel(symbolIcon(QStringLiteral("record.circle")), m_recordLabel));
    //: The Record button's face while nothing is captured
    record->addWidget(plainLabel(tr("Record"), TextStyle::body, m_recordLabel));
    m_face->addWidget(m_recordLabel);

    connect(this, &QToolButton::clicked, this, &RecordButton::press);
    connect(&m_capture, &CaptureManager::isRecordingChanged, this, &RecordButton::refresh);
    connect(&m_capture, &CaptureManager::currentRecordingChanged, this, &RecordButton::refresh);
    refresh();
}

QSize RecordButton::sizeHint() const
{
    // The face layout sets the size, with a height of at least 30; minimumSizeHint returns the
    // same, so the button never shrinks below its face.
    return m_face->sizeHint().expandedTo(QSize(0, 30));
}

QSize RecordButton::minimumSizeHint() const
{
    return sizeHint();
}

void RecordButton::refresh()
{
    // Both checks are needed because the Stop face reads startedAt through currentRecording(); a
    // recording flag without a current recording shows the Record face.
    const bool recording = m_capture.isRecording() && m_capture.currentRecording();
    if (recording && !m_stopLabel) {
        m_stopLabel = new StopButtonLabel(m_capture.currentRecording()->startedAt, this);
        m_face->addWidget(m_stopLabel);
    } else if (!recording && m_stopLabel) {
        delete m_stopLabel;
        m_stopLabel = nullptr;
    }
    m_recordLabel->setVisible(!recording);
    // The face changed width, so the parent layout must query sizeHint again.
    updateGeometry();
}

void RecordButton::press()
{
    // A start or stop still under way keeps the capture's state to itself.
    if (m_capture.isBusy())
        return;
    if (m_capture.isRecording()) {
        startDetached(runPostRecordingFollowUp(m_capture, m_store, m_transcription, m_notes, m_preferences));
        return;
    }
    // A press while a sheet is open does nothing; the QPointer becomes null once the closed sheet
    // is deleted, which allows a new one.
    if (m_setupSheet)
        return;
    auto onStart = [this](const QString& title, AudioSource audioSource, const RecordDisplayChoice& displayChoice,
                          bool recordScreen) {
        closeSetupSheet();
        // An empty title is passed as std::nullopt, not as an empty string.
        startDetached(m_capture.start(m_store, !recordScreen, audioSource, displayChoice,
                                      title.isEmpty() ? std::nullopt : std::optional<QString>(title), std::nullopt));
    };
    auto onCancel = [this] { closeSetupSheet(); };
    auto* sheet = new PreRecordingSheet(m_preferences, onStart, onCancel, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_setupSheet = sheet;
    sheet->open();
}

void RecordButton::closeSetupSheet()
{
    // data() is null once the sheet is deleted, so closing an already closed sheet does nothing.
    if (PreRecordingSheet* sheet = m_setupSheet.data())
        sheet->close();
}

PreRecordingSheet* RecordButton::setupSheet() const
{
    return m_setupSheet.data();
}
