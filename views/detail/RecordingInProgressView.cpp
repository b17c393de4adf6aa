/*
 * Builds the body shown while a meeting is captured: a tinted band with the pulsing dot, a hint on
 * what is recorded and the running time, then a divider and a scrolling column with the live notes
 * editor. The hint label, running time and notes editor are kept as members so that setRecording
 * can point the same widgets at another meeting without rebuilding the view.
 */
#include "views/detail/RecordingInProgressView.h"

#include "views/common/RunningTimeLabel.h"
#include "views/common/TextStyle.h"
#include "views/detail/LiveNotesEditor.h"
#include "views/detail/RecordingDot.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

RecordingInProgressView::RecordingInProgressView(const Recording& recording, RecordingStore& store, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QFrame(this);
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    QColor tint = recordingRed();
    tint.setAlphaF(0.06f);
    // The mix is done by hand into an opaque colour: a white window and a tint channel of 0.8 give
    // 1 × 0.94 + 0.8 × 0.06 = 0.988.
    const QColor window = bandPalette.color(QPalette::Window);
    // A 6 % red wash over the window colour.
    bandPalette.setColor(QPalette::Window,
                         QColor::fromRgbF(window.redF() * 0.94f + tint.redF() * 0.06f,
                                          window.greenF() * 0.94f + tint.greenF() * 0.06f,
                                          window.blueF() * 0.94f + tint.blueF() * 0.06f));
    band->setPalette(bandPalette);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(new RecordingDot(24, band));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    //: Band of the meeting being recorded
    texts->addWidget(plainLabel(tr("Recording in progress"), TextStyle::headline, band));
    m_hint = plainLabel(captureHint(recording), TextStyle::caption, band);
    setTextColor(m_hint, emphasisColor(band, TextEmphasis::secondary));
    texts->addWidget(m_hint);
    row->addLayout(texts);
    row->addStretch();
    // The label counts from the meeting's stored start, not from when this view was built, so
    // reopening a live meeting shows its whole elapsed time.
    m_elapsed = new RunningTimeLabel(recording.startedAt, TextStyle::title2, band);
    setTextColor(m_elapsed, recordingRed());
    row->addWidget(m_elapsed);
    layout->addWidget(band);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    auto* content = new QWidget(scroller);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_notes = new LiveNotesEditor(recording.id, true, 320, store, content);
    column->addWidget(m_notes);
    column->addStretch();
    scroller->setWidget(content);
    // Stretch factor 1 gives the notes all the height that the band and divider leave.
    layout->addWidget(scroller, 1);
}

// Only a media name ending in .m4a gives the audio-only text; a meeting with no media name, or any
// other extension, is described as audio plus screen.
QString RecordingInProgressView::captureHint(const Recording& recording)
{
    // An audio-only capture is written as .m4a, one with the screen as .mp4.
    if (recording.mediaFilename && recording.mediaFilename->endsWith(QStringLiteral(".m4a")))
        //: Band of a meeting being recorded without the screen
        return tr("Audio capture active · Hit Stop in the toolbar to finish");
    //: Band of a meeting being recorded with the screen
    return tr("Audio + screen capture active · Hit Stop in the toolbar to finish");
}

void RecordingInProgressView::setRecording(const Recording& recording)
{
    // All three widgets are updated in place, so the notes editor and the running clock survive a
    // change of meeting.
    m_elapsed->setStartedAt(recording.startedAt);
    m_hint->setText(captureHint(recording));
    m_notes->setRecordingId(recording.id);
}

QString RecordingInProgressView::elapsedText() const
{
    return m_elapsed->text();
}

