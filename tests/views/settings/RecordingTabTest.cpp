#include "views/settings/DesktopScreenRow.h"
#include "views/settings/DisplayPickerSection.h"
#include "views/settings/RecordingTab.h"

#include "SettingsTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

#include <algorithm>

namespace {
class RecordingTabTest : public SettingsTabTest {};
}

TEST_F(RecordingTabTest, DisplayRowLabels)
{
    const struct {
        DisplayInfo display;
        std::optional<quint32> main;
        const char* label;
    } cases[] = {
        {{7, QStringLiteral("eDP-1"), QRect(0, 0, 1512, 982), true}, 7, "eDP-1 (primary) — 1512×982"},
        {{8, QStringLiteral("HDMI-1"), QRect(1512, 0, 1920, 1080), false}, 7, "HDMI-1 — 1920×1080"},
        {{4294967295u, QString(), QRect(0, 0, 800, 600), false}, std::nullopt, "Display 4294967295 — 800×600"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayPickerSection::rowLabel(c.display, c.main), QString::fromUtf8(c.label));
}

TEST_F(RecordingTabTest, FreshSettingsShowTheDefaultsAndChoicesAreStored)
{
    RecordingTab tab(prefs);
    EXPECT_TRUE(button<QCheckBox>(tab, QStringLiteral("Record screen video by default"))->isChecked());
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Standard — recommended"))->isChecked());
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Both (mic + system)"))->isChecked());
    EXPECT_EQ(tab.findChild<QComboBox*>()->currentIndex(), 0);
    EXPECT_FALSE(store.contains(Setting::recordingQuality.key));

    button<QCheckBox>(tab, QStringLiteral("Record screen video by default"))->click();
    button(tab, QStringLiteral("High — slides / detail"))->click();
    button(tab, QStringLiteral("Microphone only"))->click();
    EXPECT_EQ(store.boolValue(Setting::recordScreen.key), false);
    EXPECT_EQ(store.stringValue(Setting::recordingQuality.key), QStringLiteral("high"));
    EXPECT_EQ(store.stringValue(Setting::audioSource.key), QStringLiteral("microphoneOnly"));
}

TEST_F(RecordingTabTest, UnreadableValuesShowDefaultsAndAnAbsentDisplayShowsNoSelection)
{
    store.setString(Setting::recordingQuality.key, QStringLiteral("ultra"));
    store.setString(Setting::audioSource.key, QStringLiteral("telepathy"));
    prefs.setRecordDisplayChoice(RecordDisplayChoice::specific(12345));
    RecordingTab tab(prefs);
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Standard — recommended"))->isChecked());
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Both (mic + system)"))->isChecked());
    auto* picker = tab.findChild<QComboBox*>();
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(store.stringValue(Setting::recordingQuality.key), QStringLiteral("ultra"));
    EXPECT_EQ(store.stringValue(Setting::audioSource.key), QStringLiteral("telepathy"));
    EXPECT_EQ(store.stringValue(Setting::recordDisplayChoice.key), QStringLiteral("12345"));

    // Each connected monitor is offered under the capture layer's id.
    const QList<DisplayInfo> displays = [] {
        try {
            return Displays::list();
        } catch (...) {
            return QList<DisplayInfo>();
        }
    }();
    ASSERT_EQ(picker->count(), 2 + displays.size());
    if (!displays.isEmpty()) {
        picker->activated(2);
        EXPECT_EQ(store.stringValue(Setting::recordDisplayChoice.key), QString::number(displays.first().id));
        EXPECT_EQ(picker->currentIndex(), 2);
    }
    picker->activated(0);
    EXPECT_EQ(store.stringValue(Setting::recordDisplayChoice.key), QStringLiteral("active"));
}

// A Wayland desktop lists no screens to programs: the section shows the screen
// its portal shared, or that the desktop will ask, with a way to choose again;
// the audio footer names where screen video comes from.
TEST_F(RecordingTabTest, OnWaylandTheDesktopsScreenGrantTakesThePickersPlace)
{
    qputenv("XDG_SESSION_TYPE", "wayland");
    const auto restore = qScopeGuard([] { qunsetenv("XDG_SESSION_TYPE"); });
    RecordingTab tab(prefs);
    EXPECT_FALSE(tab.findChild<QComboBox*>());
    auto* row = tab.findChild<DesktopScreenRow*>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->screenLabel()->text(), "None yet: the desktop asks when a recording starts");
    EXPECT_EQ(row->chooseButton()->text(), "Choose Screen…");
    const QList<QLabel*> labels = tab.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel* label) {
        return label->text().endsWith("Screen video comes through the desktop's screen-sharing portal "
                                      "(xdg-desktop-portal).");
    }));

    prefs.setScreenCastGrant("2f0e6a1c-token", QSize(1280, 720));
    EXPECT_EQ(row->screenLabel()->text(), "Screen shared by the desktop — 1280×720");
    EXPECT_EQ(row->chooseButton()->text(), "Choose Again…");
    prefs.setScreenCastGrant("2f0e6a1c-token", QSize());
    EXPECT_EQ(row->screenLabel()->text(), "Screen shared by the desktop");
}
