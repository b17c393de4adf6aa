#include "views/notes/NotesProgressViews.h"

#include "languagemodels/MapReduceProgress.h"
#include "views/common/BusySpinner.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

// A card on the text background with a spinner and a secondary-coloured label.
QHBoxLayout* spinnerRow(QFrame* card, QLabel* label)
{
    card->setObjectName(QStringLiteral("progressCard"));
    card->setStyleSheet(QStringLiteral("QFrame#progressCard { background: palette(base); border-radius: 8px; }"));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(new BusySpinner(16, card));
    setTextColor(label, emphasisColor(card, TextEmphasis::secondary));
    row->addWidget(label, 1);
    return row;
}

}  // namespace

GeneratingProgressView::GeneratingProgressView(MapReduceProgress& progress, QWidget* parent)
    : QFrame(parent), m_progress(progress)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    m_message = plainLabel(QString(), TextStyle::subheadline, this);
    m_message->setWordWrap(true);
    column->addLayout(spinnerRow(this, m_message));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    connect(&m_progress, &MapReduceProgress::messageChanged, this, &GeneratingProgressView::refresh);
    connect(&m_progress, &MapReduceProgress::fractionChanged, this, &GeneratingProgressView::refresh);
    refresh();
}

void GeneratingProgressView::refresh()
{
    m_message->setText(m_progress.message().value_or(tr("Generating structured notes…")));
    m_bar->setVisible(m_progress.fraction().has_value());
    m_bar->setValue(int(m_progress.fraction().value_or(0) * 1000));
}

RefinementProgressView::RefinementProgressView(QWidget* parent) : QFrame(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    m_label = plainLabel(QString(), TextStyle::subheadline, this);
    column->addLayout(spinnerRow(this, m_label));
}

void RefinementProgressView::setStatus(NotesManager::RefinementStatus::Kind status)
{
    m_label->setText(label(status));
}

QString RefinementProgressView::label(NotesManager::RefinementStatus::Kind status)
{
    switch (status) {
    case NotesManager::RefinementStatus::Kind::analyzing:
        return tr("Reviewing the notes and drafting clarifying questions…");
    case NotesManager::RefinementStatus::Kind::revising:
        return tr("Applying your answers and refining the notes…");
    default:
        return tr("Working…");
    }
}
