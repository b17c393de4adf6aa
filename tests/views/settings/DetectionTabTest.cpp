#include "views/settings/DetectionTab.h"

#include "detection/MeetingDetector.h"

#include "SettingsTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

namespace {
class DetectionTabTest : public SettingsTabTest {
protected:
    void SetUp() override
    {
        SettingsTabTest::SetUp();
        store.setBool(QStringLiteral("meetingDetectionEnabled"), false);
        detector = std::make_unique<MeetingDetector>(store);
    }
    QCheckBox* mainToggle(const QWidget& tab) { return button<QCheckBox>(tab, QStringLiteral("Detect meetings automatically")); }

    std::unique_ptr<MeetingDetector> detector;
};
}

TEST_F(DetectionTabTest, OnOffOnStartsDetectionOnceAndOffBeforeTheTaskRunsStartsNothing)
{
    DetectionTab tab(*detector);
    mainToggle(tab)->click();
    mainToggle(tab)->click();
    TestSupport::pump(50);
    EXPECT_FALSE(detector->isPolling());
    EXPECT_EQ(store.boolValue(QStringLiteral("meetingDetectionEnabled")), false);

    mainToggle(tab)->click();
    mainToggle(tab)->click();
    mainToggle(tab)->click();
    TestSupport::pump(50);
    EXPECT_TRUE(detector->isEnabled());
    EXPECT_TRUE(detector->isPolling());
    EXPECT_EQ(store.boolValue(QStringLiteral("meetingDetectionEnabled")), true);

    mainToggle(tab)->click();
    EXPECT_FALSE(detector->isPolling());
    EXPECT_FALSE(detector->isObservingLaunches());
}

TEST_F(DetectionTabTest, LeadRowFollowsDetectionAndShowsWholeMinutes)
{
    detector->setCalendarLeadMinutes(2.9);
    DetectionTab tab(*detector);
    auto* slider = tab.findChild<QSlider*>();
    EXPECT_FALSE(slider->isEnabled());
    bool shown = false;
    for (QLabel* label : tab.findChildren<QLabel*>())
        shown = shown || label->text() == QStringLiteral("2 min");
    EXPECT_TRUE(shown);
    EXPECT_EQ(detector->calendarLeadMinutes(), 2.9);  // shown truncated, kept as stored

    mainToggle(tab)->click();
    EXPECT_TRUE(slider->isEnabled());
    slider->setValue(12);
    EXPECT_EQ(store.doubleValue(QStringLiteral("meetingDetectionLead")), 12.0);
}

TEST_F(DetectionTabTest, EachAppIsListedOnceWithItsIconAndTogglesOnlyItsOwnIdentifier)
{
    DetectionTab tab(*detector);
    QStringList labels;
    QCheckBox* teams = nullptr;
    for (QCheckBox* toggle : tab.findChildren<QCheckBox*>()) {
        if (toggle == mainToggle(tab))
            continue;
        labels.append(toggle->text());
        EXPECT_FALSE(toggle->icon().isNull()) << toggle->text().toStdString();
        if (toggle->text() == QStringLiteral("Microsoft Teams"))
            teams = toggle;
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Webex"), QStringLiteral("Microsoft Teams"),
                                   QStringLiteral("Teams for Linux"), QStringLiteral("Slack"), QStringLiteral("Zoom")}));
    ASSERT_NE(teams, nullptr);
    teams->click();
    EXPECT_TRUE(detector->watchedAppBundleIDs().contains(QStringLiteral("com.microsoft.teams2")));
    EXPECT_FALSE(detector->watchedAppBundleIDs().contains(QStringLiteral("com.microsoft.teams")));

    for (QCheckBox* toggle : tab.findChildren<QCheckBox*>()) {
        if (toggle != mainToggle(tab) && toggle->isChecked())
            toggle->click();
    }
    EXPECT_EQ(store.stringListValue(QStringLiteral("meetingDetectionApps")), QStringList());
}

TEST_F(DetectionTabTest, DiagnosticsWorkWithDetectionOff)
{
    DetectionTab tab(*detector);
    QSignalSpy pending(detector.get(), &MeetingDetector::pendingChanged);
    button(tab, QStringLiteral("Test detection prompt"))->click();
    EXPECT_TRUE(detector->pending().has_value());
    EXPECT_EQ(pending.size(), 1);

    button(tab, QStringLiteral("Request access"))->click();
    TestSupport::pump(50);
    EXPECT_FALSE(detector->isPolling());
    bool notGranted = false;
    for (QLabel* label : tab.findChildren<QLabel*>())
        notGranted = notGranted || label->text() == QStringLiteral("Calendar access not granted");
    EXPECT_TRUE(notGranted);
}
