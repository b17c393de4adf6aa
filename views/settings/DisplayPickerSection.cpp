/*
 * A form section for choosing which display recording uses. When ScreenChoice says the desktop
 * grants the screen, the section holds only a DesktopScreenRow. Otherwise a combo box lists
 * "Active display" at index 0, a separator at index 1, and one entry per connected display with
 * its id as item data. A user's choice writes the preference. rebuild refills the list when
 * screens are added, removed or the primary changes, and showStoredChoice reflects the stored
 * preference. Both run under signal blockers, so refilling and reselecting never write back.
 */
#include "views/settings/DisplayPickerSection.h"

#include "capture/ScreenChoice.h"
#include "library/ModelPreferences.h"
#include "platform/media/MediaError.h"
#include "views/settings/DesktopScreenRow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
QString footerText()
{
    // The footer is chosen once, when the section is built, from the same desktop check as the
    // constructor.
    if (ScreenChoice::isGrantedByDesktop())
        //: Footer of the display section on Wayland
        return DisplayPickerSection::tr(
            "The desktop decides which screen Mirvel records: it shows its own screen chooser at the first recording, "
            "and Mirvel keeps the answer for later recordings. Choose again to record another screen.");
    //: Footer of the display section
    return DisplayPickerSection::tr(
        "\"Active display\" (default) records whichever screen your mouse pointer is on when you click Record. Pick a "
        "specific display to always record that one — useful for kiosk-style setups where the meeting always runs on "
        "the same screen.");
}

QList<DisplayInfo> connectedDisplays()
{
    // A MediaError from listing displays leaves an empty list, so only the active-display entry
    // appears.
    try {
        return Displays::list();
    } catch (const MediaError&) {
        return {};  // no X display: only the active choice is offered
    }
}
}

DisplayPickerSection::DisplayPickerSection(ModelPreferences& prefs, QWidget* parent)
    //: Settings section header
    : FormSection(tr("Display to record"), footerText(), parent), m_prefs(prefs)
{
    // A Wayland desktop lists no screens to programs: it shares the one the user picks.
    if (ScreenChoice::isGrantedByDesktop()) {
        rows()->addWidget(new DesktopScreenRow(m_prefs, this));
        // Returning here leaves m_picker null, and none of the picker's or screens' connections
        // are made.
        return;
    }
    auto* form = new QFormLayout;
    m_picker = new QComboBox(this);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    //: Label of the display picker
    form->addRow(tr("Display"), m_picker);
    rows()->addLayout(form);
    // activated fires only on a user's choice, not on the programmatic setCurrentIndex calls
    // below.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_picker->itemData(index);
        // The active-display entry has no item data, so an invalid variant stores the active
        // choice. Any other entry stores its display id.
        m_prefs.setRecordDisplayChoice(id.isValid() ? RecordDisplayChoice::specific(id.value<quint32>())
                                                    : RecordDisplayChoice::active());
    });
    rebuild();
    connect(&m_prefs, &ModelPreferences::changed, this, &DisplayPickerSection::showStoredChoice);
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, &DisplayPickerSection::rebuild);
    connect(app, &QGuiApplication::screenRemoved, this, &DisplayPickerSection::rebuild);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &DisplayPickerSection::rebuild);
}

QString DisplayPickerSection::rowLabel(const DisplayInfo& display, std::optional<quint32> mainDisplay)
{
    // An unnamed display with id 7 is labelled "Display 7".
    QString label = display.name.isEmpty() ? QStringLiteral("Display %1").arg(display.id) : display.name;
    if (mainDisplay == display.id)
        label += QStringLiteral(" (primary)");
    // A primary display named HDMI-1 at 1920 by 1080 reads "HDMI-1 (primary) — 1920×1080".
    return label + QStringLiteral(" — %1×%2").arg(display.geometry.width()).arg(display.geometry.height());
}

void DisplayPickerSection::rebuild()
{
    // The blocker keeps the combo's signals quiet during clear, adding and reselecting.
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    //: The display choice that follows the mouse pointer
    m_picker->addItem(tr("Active display (mouse pointer)"));
    m_picker->insertSeparator(1);
    const QList<DisplayInfo> displays = connectedDisplays();
    // With no main display id known, no entry gets the primary mark.
    const std::optional<quint32> main = Displays::mainDisplayId(displays);
    for (const DisplayInfo& display : displays)
        m_picker->addItem(rowLabel(display, main), QVariant::fromValue(display.id));
    showStoredChoice();
}

void DisplayPickerSection::showStoredChoice()
{
    const QSignalBlocker block(m_picker);
    const RecordDisplayChoice choice = m_prefs.recordDisplayChoice();
    if (choice.isActive()) {
        // Index 0 is always the active-display entry added first in rebuild.
        m_picker->setCurrentIndex(0);
        return;
    }
    // -1 when that monitor is gone: nothing selected, the stored id untouched.
    m_picker->setCurrentIndex(m_picker->findData(QVariant::fromValue(*choice.displayId())));
}
