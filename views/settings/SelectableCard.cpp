#include "views/settings/SelectableCard.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

SelectableCard::SelectableCard(bool isSelected, std::function<void()> onSelect, QWidget* parent)
    : QFrame(parent), m_onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("selectableCard"));
    setCursor(Qt::PointingHandCursor);
    const QColor accent = palette().color(QPalette::Highlight);
    setStyleSheet(isSelected ? QStringLiteral("#selectableCard { background: rgba(%1, %2, %3, 20); border: 1.5px solid "
                                              "rgba(%1, %2, %3, 153); border-radius: 8px; }")
                                   .arg(accent.red())
                                   .arg(accent.green())
                                   .arg(accent.blue())
                             : QStringLiteral("#selectableCard { background: palette(base); border: 1.5px solid "
                                              "rgba(128, 128, 128, 38); border-radius: 8px; }"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 12, 12, 12);
    m_row->setSpacing(12);
    auto* mark = new QRadioButton(this);
    mark->setAutoExclusive(false);
    mark->setChecked(isSelected);
    connect(mark, &QRadioButton::clicked, this, [this] { m_onSelect(); });
    m_row->addWidget(mark, 0, Qt::AlignTop);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(4);
    m_row->addLayout(m_texts, 1);
}

void SelectableCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onSelect();
}
