#include "views/detail/TranscriptionProgressView.h"

#include "views/common/BusySpinner.h"
#include "views/common/FormatDuration.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/common/WholePercent.h"
#include "views/detail/ProgressEstimate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int symbolSize = 16;
constexpr int barSteps = 1000;

// Digits that keep their width while they count.
QLabel* monospacedDigits(QLabel* label)
{
    QFont font = label->font();
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    return label;
}

// Hidden, it still holds its place, so the card never changes its height.
void keepPlaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QString percentText(double fraction)
{
    return QStringLiteral("%1%").arg(wholePercent(fraction));
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 1000.0;
}
}

TranscriptionProgressView::TranscriptionProgressView(const TranscriptionManager::Status& status, QWidget* parent)
    : RoundedBox(parent, 8, false), m_status(status), m_now(QDateTime::currentDateTime())
{
    buildWidgets();
    m_tick.setInterval(1000);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_now = QDateTime::currentDateTime();
        refresh();
    });
    m_tick.start();
    refresh();
}

void TranscriptionProgressView::setStatus(const TranscriptionManager::Status& status)
{
    m_status = status;
    refresh();
}

void TranscriptionProgressView::buildWidgets()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);

    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(symbolSize, symbolSize);
    m_spinner = new BusySpinner(symbolSize, this);
    m_heading = plainLabel(QString(), TextStyle::subheadline, this);
    m_trailing = monospacedDigits(plainLabel(QString(), TextStyle::caption, this));
    setTextColor(m_trailing, emphasisColor(this, TextEmphasis::secondary));
    //: Button that stops the step of a transcription it stands beside (the model download or the audio extraction)
    m_cancel = new QPushButton(symbolIcon(QStringLiteral("xmark.circle.fill")), tr("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &TranscriptionProgressView::cancelRequested);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_symbol);
    row->addWidget(m_spinner);
    row->addWidget(m_heading, 1);
    row->addWidget(m_trailing);
    row->addWidget(m_cancel);
    // As high with its button as without it.
    auto* heading = new QWidget(this);
    heading->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    heading->setMinimumHeight(m_cancel->sizeHint().height());
    layout->addWidget(heading);

    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    keepPlaceWhenHidden(m_bar);
    layout->addWidget(m_bar);

    m_caption = plainLabel(QString(), TextStyle::caption2, this);
    m_caption->setWordWrap(true);
    m_caption->setMinimumHeight(m_caption->fontMetrics().height());
    setTextColor(m_caption, emphasisColor(this, TextEmphasis::tertiary));
    layout->addWidget(m_caption);
}

void TranscriptionProgressView::refresh()
{
    using Kind = TranscriptionManager::Status::Kind;
    switch (m_status.kind) {
    case Kind::downloadingModel: display(downloadContent()); return;
    case Kind::extractingAudio: display(extractionContent()); return;
    case Kind::uploading: display(uploadContent()); return;
    case Kind::processing: display(processingContent()); return;
    case Kind::done:
    case Kind::failed:
    case Kind::idle: display(workingContent()); return;
    }
}

void TranscriptionProgressView::display(const Content& content)
{
    m_symbol->setVisible(!content.symbol.isEmpty());
    m_spinner->setVisible(content.symbol.isEmpty());
    if (!content.symbol.isEmpty())
        m_symbol->setPixmap(symbolIcon(content.symbol).pixmap(symbolSize, symbolSize));
    m_heading->setText(content.heading);
    // Steps that only say they run read quieter than those that measure.
    setTextColor(m_heading, emphasisColor(this, content.symbol.isEmpty() ? TextEmphasis::secondary
                                                                          : TextEmphasis::primary));
    m_trailing->setText(content.trailing);
    m_cancel->setVisible(content.cancellable);
    m_bar->setVisible(content.bar.has_value());
    if (content.bar && std::isnan(*content.bar)) {
        m_bar->setRange(0, 0);
    } else if (content.bar) {
        m_bar->setRange(0, barSteps);
        m_bar->setValue(static_cast<int>(std::lround(*content.bar * barSteps)));
    }
    m_caption->setText(content.caption);
}

TranscriptionProgressView::Content TranscriptionProgressView::downloadContent() const
{
    return {QStringLiteral("arrow.down.circle"), m_status.message, QString(), m_status.fraction,
            //: Caption under the bar of the local speech model a transcription downloads first; %1 is a whole percentage
            tr("%1% downloaded.").arg(wholePercent(m_status.fraction)), true};
}

TranscriptionProgressView::Content TranscriptionProgressView::extractionContent() const
{
    //: Transcription progress while the audio is taken out of the recording
    Content content{QString(), tr("Extracting audio from the recording…"), QString(), std::nullopt, QString(), true};
    const double mediaSeconds = m_status.estimatedTotal;
    if (mediaSeconds <= 0)
        return content;
    content.trailing = percentText(m_status.fraction);
    content.bar = m_status.fraction;
    //: Caption under the bar of the audio extraction; %1 and %2 are media times such as "1:02:03" and "4:00:00"
    content.caption = tr("%1 of %2 of the recording done.")
                          .arg(formatDuration(m_status.fraction * mediaSeconds), formatDuration(mediaSeconds));
    return content;
}

TranscriptionProgressView::Content TranscriptionProgressView::uploadContent() const
{
    //: Transcription progress while the audio is sent to the online service
    Content content{QStringLiteral("arrow.up.circle"), tr("Uploading to Whisper…"), percentText(m_status.fraction),
                    m_status.fraction, QString(), false};
    // The upload's own pace says when it ends; the service's processing follows.
    const double elapsed = std::max(0.0, secondsBetween(m_status.startedAt, m_now));
    const RemainingEstimate upload = estimateRemaining(elapsed, 0, m_status.fraction);
    if (m_status.fraction > 0.01 && m_status.startedAt.isValid()) {
        //: Caption under the upload bar; %1 is the time left in all, e.g. "2m 5s", %2 the service's expected processing time, e.g. "55s"
        content.caption = tr("~%1 left: the rest of the upload, then about %2 of processing.")
                              .arg(formatRemaining(upload.seconds + m_status.estimatedTotal),
                                   formatRemaining(m_status.estimatedTotal));
    }
    return content;
}

TranscriptionProgressView::Content TranscriptionProgressView::processingContent() const
{
    Content content{QStringLiteral("waveform"), m_status.message, QString(), 0.0, QString(), false};
    const double elapsed = std::max(0.0, secondsBetween(m_status.startedAt, m_now));
    const bool measured = m_status.realFraction && *m_status.realFraction > 0.01;
    if (!measured && elapsed > m_status.estimatedTotal && m_status.estimatedTotal > 0) {
        // An estimate that has run out says nothing more: the work goes on as long as it takes.
        //: Time a transcription step has taken so far, once it runs past its estimate; %1 is e.g. "3m 5s"
        content.trailing = tr("%1 so far").arg(formatRemaining(elapsed));
        content.bar = std::nan("");
        //: Caption under the transcription bar once the step has run past the time estimated from the audio length
        content.caption = tr("Taking longer than estimated from the audio length; still working.");
        return content;
    }
    const RemainingEstimate estimate = estimateRemaining(elapsed, m_status.estimatedTotal, m_status.realFraction);
    content.bar = estimate.fraction;
    //: Time left of a transcription; %1 is e.g. "1m 30s"
    content.trailing = tr("~%1 left").arg(formatRemaining(estimate.seconds));
    content.caption = m_status.realFraction
                          //: Caption under the transcription bar; %1 is a whole percentage
                          ? tr("%1% of the audio processed.").arg(wholePercent(estimate.fraction))
                          //: Caption under the transcription bar when the engine reports no progress of its own
                          : tr("Estimated from audio length. Local mode runs ~realtime on a recent laptop CPU; "
                               "the OpenAI API runs ~3× realtime server-side.");
    return content;
}

TranscriptionProgressView::Content TranscriptionProgressView::workingContent()
{
    //: Transcription progress between two steps
    return {QString(), tr("Working…"), QString(), std::nullopt, QString(), false};
}
