/*
 * A card whose tint and radio mark follow m_selected, a flag only the owner changes through
 * setSelected. A click on the mark, or a left-button release inside the card, calls onSelect and
 * leaves the selection unchanged. The owner then decides and calls setSelected.
 */
#include "views/settings/SelectableCard.h"

#include "views/common/AccentPieces.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

SelectableCard::SelectableCard(bool isSelected, std::function<void()> onSelect, QWidget* parent)
    : QFrame(parent), m_onSelect(std::move(onSelect)), m_selected(isSelected)
{
    setObjectName(QStringLiteral("selectableCard"));
    setCursor(Qt::PointingHandCursor);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 12, 12, 12);
    m_row->setSpacing(12);
    m_mark = new QRadioButton(this);
    m_mark->setAutoExclusive(false);
    // Clicking the radio toggles it by itself, so it is reset to the stored state before the owner
    // is asked.
    connect(m_mark, &QRadioButton::clicked, this, [this] {
        m_mark->setChecked(m_selected);  // the choice shows once it is made
        m_onSelect();
    });
    m_row->addWidget(m_mark, 0, Qt::AlignTop);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(4);
    m_row->addLayout(m_texts, 1);
    showSelection();
}

void SelectableCard::setSelected(bool selected)
{
    // A repeat of the current state returns early, so the style sheet is not set again for
    // nothing.
    if (selected == m_selected)
        return;
    m_selected = selected;
    showSelection();
}

void SelectableCard::showSelection()
{
    setStyleSheet(m_selected ? chosenCardStyle(QStringLiteral("selectableCard"), palette().color(QPalette::Highlight))
                             : QStringLiteral("#selectableCard { background: palette(base); border: 1.5px solid "
                                              "rgba(128, 128, 128, 38); border-radius: 8px; }"));
    m_mark->setChecked(m_selected);
}

void SelectableCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A release dragged outside the card, or from another button, selects nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onSelect();
}
