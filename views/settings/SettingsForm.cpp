/*
 * The shared pieces of the settings pages. makeFormPage wraps a tab in a frameless scroll area and
 * returns the column that sections go into. FormSection stacks an optional header, a framed box of
 * rows and a footer. OptionGroup gives each radio button an id equal to its position, so chosen()
 * and setSelected() use the same numbering as the options list. Disk-size formatting, layout
 * clearing and the status colours complete the set.
 */
#include "views/settings/SettingsForm.h"

#include "views/common/TextStyle.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout* makeFormPage(QWidget* tab)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(tab);
    // The page stretches to the viewport's width and scrolls only when it is taller than the
    // viewport.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page has no parent until setWidget hands it to the scroll area.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    return layout;
}

QLabel* footnoteLabel(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, TextStyle::caption, parent);
    label->setWordWrap(true);
    setTextColor(label, emphasisColor(parent, TextEmphasis::secondary));
    return label;
}

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent) : QWidget(parent)
{
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(6);
    if (!header.isEmpty())
        m_outer->addWidget(plainLabel(header, TextStyle::headline, this));
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    m_rows = new QVBoxLayout(box);
    m_rows->setContentsMargins(12, 10, 12, 10);
    m_rows->setSpacing(8);
    m_outer->addWidget(box);
    m_footer = footnoteLabel(footer, this);
    // The label always exists, so footer() never returns null; an empty footer only hides it.
    m_footer->setVisible(!footer.isEmpty());
    m_outer->addWidget(m_footer);
}

void FormSection::addFooterWidget(QWidget* widget)
{
    m_outer->addWidget(widget);
}

OptionGroup::OptionGroup(const QList<OptionRow>& options, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_buttons = new QButtonGroup(this);
    for (qsizetype i = 0; i < options.size(); ++i) {
        auto* button = new QRadioButton(options[i].title, this);
        m_buttons->addButton(button, int(i));
        layout->addWidget(button);
        auto* detail = footnoteLabel(options[i].detail, this);
        // Lines up the description with the button's text rather than its circle.
        detail->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(detail);
    }
    // idClicked comes only from clicks, so setSelected never emits chosen.
    connect(m_buttons, &QButtonGroup::idClicked, this, &OptionGroup::chosen);
}

void OptionGroup::setSelected(int index)
{
    // An exclusive group cannot show "none"; drop exclusivity for the moment of unchecking.
    m_buttons->setExclusive(false);
    // An index of -1, or one out of range, leaves every button unchecked, and the group then shows
    // none until a click.
    for (QAbstractButton* button : m_buttons->buttons())
        button->setChecked(m_buttons->id(button) == index);
    m_buttons->setExclusive(true);
}

int OptionGroup::selected() const
{
    // Returns -1 while no button is checked.
    return m_buttons->checkedId();
}

QString formatDiskSize(qint64 bytes)
{
    // The default locale supplies the decimal separator and digit grouping.
    const QLocale locale;
    // For example, 1,620,000,000 bytes gives "1.62 GB", 812,400,000 gives "812.4 MB", 150,000,000
    // gives "150 MB" (no decimals from 100 MB up) and 0 gives "0 MB".
    if (bytes >= 1'000'000'000)
        return locale.toString(double(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
    const double megabytes = double(bytes) / 1e6;
    return locale.toString(megabytes, 'f', megabytes == 0 || megabytes >= 100 ? 0 : 1) + QStringLiteral(" MB");
}

void clearLayout(QLayout* layout)
{
    // Items are taken from the front until none is left. An inner layout is emptied first;
    // deleting its item then deletes that layout.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The widget is hidden first because deleteLater removes it only when control returns
            // to the event loop.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

QColor statusGreen()
{
    return QColor(0x2e, 0xa0, 0x43);
}

QColor statusOrange()
{
    return QColor(0xe8, 0x80, 0x00);
}
