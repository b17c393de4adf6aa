#include "views/detail/TranscriptionProgressView.h"

#include "views/common/BusySpinner.h"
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
#include <tuple>
#include <utility>

namespace {
// Digits that keep their width while they count.
QLabel* monospacedDigits(QLabel* label)
{
    QFont font = label->font();
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    return label;
}

QProgressBar* progressBar(double fraction, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setValue(static_cast<int>(std::lround(fraction * 1000)));
    return bar;
}
}

TranscriptionProgressView::TranscriptionProgressView(const TranscriptionManager::Status& status, QWidget* parent)
    : RoundedBox(parent, 8, false), m_status(status), m_now(QDateTime::currentDateTime())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_tick.setInterval(1000);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_now = QDateTime::currentDateTime();
        refreshEstimate();
    });
    m_tick.start();
    rebuild();
}

void TranscriptionProgressView::setStatus(const TranscriptionManager::Status& status)
{
    using Kind = TranscriptionManager::Status::Kind;
    const bool sameLayout = status.kind == m_status.kind;
    m_status = status;
    if (sameLayout && status.kind == Kind::processing)
        refreshEstimate();
    else if (sameLayout && status.kind == Kind::downloadingModel)
        refreshDownload();
    else
        rebuild();
}

void TranscriptionProgressView::rebuild()
{
    QLayout* layout = this->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    m_heading = nullptr;
    m_remaining = nullptr;
    m_caption = nullptr;
    m_bar = nullptr;
    auto* content = new QWidget(this);
    layout->addWidget(content);
    const QColor secondary = emphasisColor(this, TextEmphasis::secondary);
    using Kind = TranscriptionManager::Status::Kind;
    const auto spinnerRow = [&](const QString& text) {
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new BusySpinner(14, content));
        QLabel* label = plainLabel(text, TextStyle::subheadline, content);
        setTextColor(label, secondary);
        row->addWidget(label, 1);
    };
    const auto headedColumn = [&](const QString& symbol, const QString& text, QLabel* trailing) {
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(content);
        icon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
        row->addWidget(icon);
        QLabel* heading = plainLabel(text, TextStyle::subheadline, content);
        row->addWidget(heading, 1);
        setTextColor(trailing, secondary);
        row->addWidget(trailing);
        column->addLayout(row);
        return std::pair{column, heading};
    };
    switch (m_status.kind) {
    case Kind::downloadingModel: {
        //: Button that stops the download of the local speech model a transcription waits for
        auto* cancel = new QPushButton(symbolIcon(QStringLiteral("xmark.circle.fill")), tr("Cancel"), content);
        connect(cancel, &QPushButton::clicked, this, &TranscriptionProgressView::cancelDownloadRequested);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(content);
        icon->setPixmap(symbolIcon(QStringLiteral("arrow.down.circle")).pixmap(16, 16));
        row->addWidget(icon);
        m_heading = plainLabel(m_status.message, TextStyle::subheadline, content);
        row->addWidget(m_heading, 1);
        row->addWidget(cancel);
        column->addLayout(row);
        m_bar = progressBar(m_status.fraction, content);
        column->addWidget(m_bar);
        m_caption = plainLabel(QString(), TextStyle::caption2, content);
        setTextColor(m_caption, emphasisColor(this, TextEmphasis::tertiary));
        column->addWidget(m_caption);
        refreshDownload();
        break;
    }
    case Kind::extractingAudio:
        //: Transcription progress while the audio is taken out of the recording
        spinnerRow(tr("Extracting audio from the recording…"));
        break;
    case Kind::uploading: {
        QLabel* percent = monospacedDigits(plainLabel(QStringLiteral("%1%").arg(wholePercent(m_status.fraction)),
                                                      TextStyle::caption, content));
        //: Transcription progress while the audio is sent to the online service
        QVBoxLayout* column = headedColumn(QStringLiteral("arrow.up.circle"), tr("Uploading to Whisper…"), percent).first;
        column->addWidget(progressBar(m_status.fraction, content));
        break;
    }
    case Kind::processing: {
        m_remaining = monospacedDigits(plainLabel(QString(), TextStyle::caption, content));
        QVBoxLayout* column = nullptr;
        std::tie(column, m_heading) = headedColumn(QStringLiteral("waveform"), m_status.message, m_remaining);
        m_bar = progressBar(0, content);
        column->addWidget(m_bar);
        m_caption = plainLabel(QString(), TextStyle::caption2, content);
        m_caption->setWordWrap(true);
        setTextColor(m_caption, emphasisColor(this, TextEmphasis::tertiary));
        column->addWidget(m_caption);
        refreshEstimate();
        break;
    }
    case Kind::done:
    case Kind::failed:
    case Kind::idle:
        //: Transcription progress between two steps
        spinnerRow(tr("Working…"));
        break;
    }
}

void TranscriptionProgressView::refreshDownload()
{
    m_heading->setText(m_status.message);
    m_bar->setValue(static_cast<int>(std::lround(m_status.fraction * 1000)));
    //: Caption under the bar of the local speech model a transcription downloads first; %1 is a whole percentage
    m_caption->setText(tr("%1% downloaded.").arg(wholePercent(m_status.fraction)));
}

void TranscriptionProgressView::refreshEstimate()
{
    if (!m_bar || !m_remaining)
        return;
    // One processing stage sends several messages; the heading shows the newest.
    m_heading->setText(m_status.message);
    const double elapsed = m_status.startedAt.msecsTo(m_now) / 1000.0;
    const RemainingEstimate estimate = estimateRemaining(elapsed, m_status.estimatedTotal, m_status.realFraction);
    m_bar->setValue(static_cast<int>(std::lround(estimate.fraction * 1000)));
    //: Time left of a transcription; %1 is e.g. "1m 30s"
    m_remaining->setText(tr("~%1 left").arg(formatRemaining(estimate.seconds)));
    m_caption->setText(m_status.realFraction
                           //: Caption under the transcription bar; %1 is a whole percentage
                           ? tr("%1% of the audio processed.").arg(wholePercent(estimate.fraction))
                           //: Caption under the transcription bar when the engine reports no progress of its own
                           : tr("Estimated from audio length. Local mode runs ~realtime on a recent laptop CPU; "
                                "the OpenAI API runs ~3× realtime server-side."));
}
