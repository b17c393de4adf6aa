/*
 * Builds one meeting's row in the list: a title with three status dots, a status line and a
 * preview. The row listens to the capture, transcription and notes managers and runs refresh() on
 * every change. refresh() picks one status kind in priority order (live, transcribing, generating
 * notes, otherwise the meeting's facts) and rebuilds the status line only when that kind changes.
 * A pulsing dot sits in front of the title only while this row's meeting is being captured, and
 * contentChanged is emitted after every refresh.
 */
#include "app/RecordingRow.h"

#include "capture/CaptureManager.h"
#include "notes/NotesManager.h"
#include "transcription/TranscriptionManager.h"
#include "views/common/BusySpinner.h"
#include "views/common/FormatDuration.h"
#include "views/common/RunningTimeLabel.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {
const QColor transcribingBlue(0x1a, 0x73, 0xe8);
const QColor notesPurple(0x8e, 0x44, 0xad);
const QColor chatGreen(0x1e, 0x8e, 0x3e);

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString firstCharacters(const QString& text, int count)
{
    // Steps one grapheme boundary at a time from the start. If the text runs out before count
    // boundaries it is returned whole; otherwise it is cut at the boundary reached. For count 3
    // over "héllo" with é written as e plus a combining mark, the cut falls after the mark, giving
    // "hél". Empty text comes back empty.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() != -1)
        ++taken;
    return taken < count ? text : text.left(finder.position());
}

QLabel* dotSeparator(QWidget* parent)
{
    return plainLabel(QStringLiteral("·"), TextStyle::caption, parent);
}
}

class StatusDots::Dot : public QWidget {
public:
    // Fixed at 6 by 6 pixels; the ellipse fills the whole widget.
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    const QColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

StatusDots::StatusDots(QWidget* parent)
    : QWidget(parent), m_transcript(new Dot(this)), m_notes(new Dot(this)), m_chat(new Dot(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_transcript);
    layout->addWidget(m_notes);
    layout->addWidget(m_chat);
}

void StatusDots::setStates(bool transcript, bool notes, bool chat)
{
    // An unlit dot is gray at 20% opacity. Each dot takes its colour and tooltip from its own
    // flag.
    QColor off(Qt::gray);
    off.setAlphaF(0.2f);
    m_transcript->setColor(transcript ? transcribingBlue : off);
    //: Tooltip of a meeting's transcript dot
    m_transcript->setToolTip(transcript ? tr("Has transcript") : tr("No transcript yet"));
    m_notes->setColor(notes ? notesPurple : off);
    //: Tooltip of a meeting's notes dot
    m_notes->setToolTip(notes ? tr("Has notes") : tr("No notes yet"));
    m_chat->setColor(chat ? chatGreen : off);
    //: Tooltip of a meeting's chat dot
    m_chat->setToolTip(chat ? tr("Has chat history") : tr("No chat yet"));
}

RecordingPulse::RecordingPulse(QWidget* parent) : QWidget(parent)
{
    setFixedSize(14, 14);
    // A repaint every 50 ms, about 20 a second. The phase comes from the clock, not a frame count,
    // so every pulse on screen stays in step.
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_timer.start();
}

double RecordingPulse::phase(const QDateTime& at)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const double t = reference.msecsTo(at) / 1000.0;
    // A sine with a 1.8 s period, shifted and halved into the range 0 to 1. At 0.45 s into a
    // period it is 1 and at 1.35 s it is 0.
    return (std::sin(2 * t * std::numbers::pi / 1.8) + 1) * 0.5;
}

void RecordingPulse::paintEvent(QPaintEvent*)
{
    // At phase 0 the halo has radius 5 at full opacity; at phase 1 it has radius 9 at opacity 0.4.
    // The core keeps radius 4 while its opacity falls from 1 to 0.55.
    const double p = phase(QDateTime::currentDateTimeUtc());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    QColor halo = recordingRed();
    halo.setAlphaF(0.35f);
    painter.setOpacity(1 - 0.6 * p);
    painter.setBrush(halo);
    const double haloRadius = 5 * (1 + 0.8 * p);
    painter.drawEllipse(centre, haloRadius, haloRadius);
    painter.setOpacity(1 - 0.45 * p);
    painter.setBrush(recordingRed());
    painter.drawEllipse(centre, 4.0, 4.0);
}

// Bold "Recording" in the recording colour, a separator, and a running time counted from
// startedAt, all pushed to the left by the closing stretch.
LiveElapsedLine::LiveElapsedLine(const QDateTime& startedAt, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    //: Status line of the meeting being captured, before its running time
    auto* recording = plainLabel(tr("Recording"), TextStyle::caption, this);
    QFont bold = recording->font();
    bold.setBold(true);
    recording->setFont(bold);
    setTextColor(recording, recordingRed());
    layout->addWidget(recording);
    layout->addWidget(plainLabel(QStringLiteral("·"), TextStyle::body, this));
    auto* elapsed = new RunningTimeLabel(startedAt, TextStyle::caption, this);
    setTextColor(elapsed, recordingRed());
    layout->addWidget(elapsed);
    layout->addStretch();
}

RecordingRow::RecordingRow(Recording recording, CaptureManager& capture, TranscriptionManager& transcription,
                           NotesManager& notes, QWidget* parent)
    : QWidget(parent), m_recording(std::move(recording)), m_capture(capture), m_transcription(transcription), m_notes(notes)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);

    m_header = new QHBoxLayout;
    m_header->setSpacing(6);
    m_title = plainLabel(QString(), TextStyle::body, this);
    // With the Ignored policy the title takes whatever width is left, so a long title does not
    // widen the row.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_header->addWidget(m_title, 1);
    m_header->addSpacing(4);
    m_dots = new StatusDots(this);
    // The header holds title, spacing and dots; the pulse is inserted in front of them later, when
    // the row goes live.
    m_header->addWidget(m_dots);
    column->addLayout(m_header);

    m_statusLine = new QHBoxLayout;
    m_statusLine->setSpacing(6);
    column->addLayout(m_statusLine);

    m_preview = plainLabel(QString(), TextStyle::caption2, this);
    m_preview->setWordWrap(true);
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextColor(m_preview, emphasisColor(this, TextEmphasis::tertiary));
    column->addSpacing(2);
    column->addWidget(m_preview);

    connect(&m_capture, &CaptureManager::isRecordingChanged, this, &RecordingRow::refresh);
    connect(&m_capture, &CaptureManager::currentRecordingChanged, this, &RecordingRow::refresh);
    connect(&m_transcription, &TranscriptionManager::statusChanged, this, &RecordingRow::refresh);
    connect(&m_notes, &NotesManager::statusChanged, this, &RecordingRow::refresh);
    // The first refresh builds the initial dots, status line and preview.
    refresh();
}

void RecordingRow::setRecording(Recording recording)
{
    // Every save reaches every row; only the saved meeting's row has work to do.
    if (recording == m_recording)
        return;
    m_recording = std::move(recording);
    m_statusKind = StatusKind::none;  // the facts may have changed
    // With the kind reset to none, refresh rebuilds the status line even when it stays on facts,
    // so a new duration or participant count shows.
    refresh();
}

bool RecordingRow::isLive() const
{
    // Live only while a capture runs and its current recording has this row's id.
    return m_capture.isRecording() && m_capture.currentRecording() && m_capture.currentRecording()->id == m_recording.id;
}

std::optional<QString> RecordingRow::previewText() const
{
    // A notes summary wins; otherwise the first 120 characters of the transcript; otherwise no
    // preview.
    if (m_recording.notes && !m_recording.notes->summary.isEmpty())
        return m_recording.notes->summary;
    if (m_recording.transcript && !m_recording.transcript->isEmpty())
        return firstCharacters(*m_recording.transcript, 120);
    return std::nullopt;
}

void RecordingRow::refresh()
{
    const bool live = isLive();
    if (live && !m_pulse) {
        m_pulse = new RecordingPulse(this);
        m_header->insertWidget(0, m_pulse);
    } else if (!live && m_pulse) {
        // Deleting the widget also takes it out of the header layout.
        delete m_pulse;
        m_pulse = nullptr;
    }
    m_title->setText(m_recording.title);
    // The notes dot lights whenever notes exist, even with an empty summary, while the transcript
    // and chat dots need non-empty content.
    m_dots->setStates(m_recording.transcript && !m_recording.transcript->isEmpty(), m_recording.notes.has_value(),
                      m_recording.chatHistory && !m_recording.chatHistory->isEmpty());

    const StatusKind kind = live                                           ? StatusKind::live
                            : m_transcription.isTranscribing(m_recording.id) ? StatusKind::transcribing
                            : m_notes.isGenerating(m_recording.id)           ? StatusKind::generating
                                                                             : StatusKind::facts;
    // Rebuilding only on a change of kind keeps the running time and spinner from being recreated
    // on every refresh.
    if (kind != m_statusKind) {
        clearStatusLine();
        m_statusKind = kind;
        switch (kind) {
        case StatusKind::live: m_statusLine->addWidget(new LiveElapsedLine(m_recording.startedAt, this)); break;
        //: Status line of a meeting that is being transcribed
        case StatusKind::transcribing: showWorking(tr("Transcribing…"), transcribingBlue); break;
        //: Status line of a meeting whose notes are being written
        case StatusKind::generating: showWorking(tr("Generating notes…"), notesPurple); break;
        case StatusKind::facts: showFacts(); break;
        // The chain above never yields none; only setRecording sets it, to force a rebuild.
        case StatusKind::none: break;
        }
    }

    // The preview is hidden while the meeting is live.
    const std::optional<QString> preview = live ? std::nullopt : previewText();
    m_preview->setVisible(preview.has_value());
    m_preview->setText(preview.value_or(QString()));
    emit contentChanged();
}

void RecordingRow::clearStatusLine()
{
    // Takes items from the front until the layout is empty. Stretches have no widget, so
    // item->widget() is null for them and deleting it does nothing.
    while (QLayoutItem* item = m_statusLine->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void RecordingRow::showWorking(const QString& text, const QColor& color)
{
    // A 10-pixel spinner, then the coloured label, with a stretch keeping both at the left.
    m_statusLine->addWidget(new BusySpinner(10, this));
    QLabel* label = plainLabel(text, TextStyle::caption, this);
    setTextColor(label, color);
    m_statusLine->addWidget(label);
    m_statusLine->addStretch();
}

void RecordingRow::showFacts()
{
    const QColor secondary = emphasisColor(this, TextEmphasis::secondary);
    const auto add = [&](QLabel* label) {
        setTextColor(label, secondary);
        m_statusLine->addWidget(label);
    };
    // The date is shown in the local short format. The duration appears only once the meeting has
    // ended, and the participant count only when the list is non-empty.
    add(plainLabel(QLocale().toString(m_recording.startedAt.toLocalTime().date(), QLocale::ShortFormat),
                   TextStyle::caption, this));
    if (m_recording.endedAt) {
        add(dotSeparator(this));
        add(plainLabel(formatDuration(m_recording.startedAt, *m_recording.endedAt), TextStyle::caption, this));
    }
    if (m_recording.participants && !m_recording.participants->isEmpty()) {
        add(dotSeparator(this));
        auto* icon = new QLabel(this);
        // The icon is added directly, so it keeps its own colour instead of the secondary text
        // colour.
        icon->setPixmap(symbolIcon(QStringLiteral("person.2")).pixmap(12, 12));
        m_statusLine->addWidget(icon);
        add(plainLabel(QString::number(m_recording.participants->size()), TextStyle::caption, this));
    }
    m_statusLine->addStretch();
}
