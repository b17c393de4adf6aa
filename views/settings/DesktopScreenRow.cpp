/*
 * Shows the screen the desktop has granted, read from the preferences through ScreenChoice, with a
 * button that opens the desktop's chooser again. A click hides the old error, disables the button
 * and starts the static coroutine choose detached. choose holds the row only as a QPointer,
 * because the row may be destroyed while it waits, and afterwards re-enables the button and shows
 * any ScreenCastError message. The label and button text follow preference changes through
 * showGrant, not the coroutine's result.
 */
#include "views/settings/DesktopScreenRow.h"

#include "capture/ScreenChoice.h"
#include "library/ModelPreferences.h"
#include "platform/media/ScreenCastSession.h"
#include "views/common/DetachedTask.h"
#include "views/settings/SettingsForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DesktopScreenRow::DesktopScreenRow(ModelPreferences& prefs, QWidget* parent) : QWidget(parent), m_prefs(prefs)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    auto* line = new QHBoxLayout;
    m_screen = new QLabel(this);
    line->addWidget(m_screen, 1);
    m_choose = new QPushButton(this);
    m_choose->setAutoDefault(false);
    line->addWidget(m_choose);
    //: Label of the display row on Wayland
    form->addRow(tr("Display"), line);
    column->addLayout(form);
    m_error = footnoteLabel({}, this);
    m_error->hide();
    column->addWidget(m_error);

    connect(m_choose, &QPushButton::clicked, this, [this] {
        m_error->hide();
        // The disabled button prevents a second chooser from opening while one is pending.
        m_choose->setEnabled(false);
        startDetached(choose(QPointer<DesktopScreenRow>(this), m_prefs));
    });
    connect(&m_prefs, &ModelPreferences::changed, this, &DesktopScreenRow::showGrant);
    showGrant();
}

void DesktopScreenRow::showGrant()
{
    const std::optional<QString> granted = ScreenChoice::grantedScreenLabel(m_prefs);
    //: Display row on Wayland while the desktop has shared no screen yet
    m_screen->setText(granted.value_or(tr("None yet: the desktop asks when a recording starts")));
    //: Button that shows the desktop's screen chooser (Wayland)
    m_choose->setText(granted ? tr("Choose Again…") : tr("Choose Screen…"));
}

QCoro::Task<> DesktopScreenRow::choose(QPointer<DesktopScreenRow> row, ModelPreferences& prefs)
{
    std::optional<QString> failure;
    try {
        co_await ScreenChoice::chooseAgain(prefs);
    } catch (const ScreenCastError& error) {
        failure = error.message();
    }
    // The row may have closed while the desktop's chooser was open.
    if (DesktopScreenRow* current = row.data()) {
        current->m_choose->setEnabled(true);
        if (failure) {
            current->m_error->setText(*failure);
            current->m_error->show();
        }
    }
}
