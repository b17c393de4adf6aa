#include "views/settings/DetectionTab.h"

#include "detection/DetectedMeeting.h"
#include "detection/MeetingDetector.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Both Teams identifiers carry Microsoft's name; on Linux the newer one stands
// for the community client Teams for Linux, so its row says which app it watches.
QString watchedAppLabel(const QString& bundleID)
{
    if (bundleID == QStringLiteral("com.microsoft.teams2"))
        return QStringLiteral("Teams for Linux");
    return appDisplayName(bundleID);
}
}

DetectionTab::DetectionTab(MeetingDetector& detector, QWidget* parent) : QWidget(parent), m_detector(detector)
{
    QVBoxLayout* column = makeFormPage(this);
    column->addWidget(makeDetectionSection());
    column->addWidget(makeAppsSection());
    column->addWidget(makeDiagnosticsSection());
    column->addStretch();

    showDetectorState();
    for (auto signal : {&MeetingDetector::isEnabledChanged, &MeetingDetector::calendarLeadMinutesChanged,
                        &MeetingDetector::watchedAppBundleIDsChanged, &MeetingDetector::calendarAccessGrantedChanged})
        connect(&m_detector, signal, this, &DetectionTab::showDetectorState);
}

FormSection* DetectionTab::makeDetectionSection()
{
    //: Settings section header
    auto* detection = new FormSection(tr("Detection"),
        //: Footer of the detection section
        tr("Mirvel watches your calendar, app launches, and browser windows for meeting signals. When detected, "
           "you'll see a prompt asking whether to record (audio+video, audio only, or skip)."));
    //: Settings toggle
    m_enabled = new QCheckBox(tr("Detect meetings automatically"), detection);
    detection->rows()->addWidget(m_enabled);
    connect(m_enabled, &QCheckBox::toggled, this, &DetectionTab::setDetectionEnabled);
    m_leadRow = new QWidget(detection);
    auto* lead = new QHBoxLayout(m_leadRow);
    lead->setContentsMargins(0, 0, 0, 0);
    //: Label before the calendar lead-time slider
    lead->addWidget(plainLabel(tr("Notify when an event starts in"), TextStyle::body, m_leadRow));
    m_lead = new QSlider(Qt::Horizontal, m_leadRow);
    m_lead->setRange(1, 15);
    m_lead->setSingleStep(1);
    m_lead->setPageStep(1);
    lead->addWidget(m_lead, 1);
    m_leadValue = plainLabel({}, TextStyle::body, m_leadRow);
    m_leadValue->setFixedWidth(60);
    m_leadValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(m_leadValue, emphasisColor(this, TextEmphasis::secondary));
    lead->addWidget(m_leadValue);
    detection->rows()->addWidget(m_leadRow);
    connect(m_lead, &QSlider::valueChanged, this, [this](int minutes) { m_detector.setCalendarLeadMinutes(minutes); });
    return detection;
}

FormSection* DetectionTab::makeAppsSection()
{
    //: Settings section header
    auto* apps = new FormSection(tr("Native apps to watch"),
        //: Footer of the watched apps section
        tr("Detected when the app launches. Browser meetings (Google Meet, Whereby, in-browser Zoom) are detected by "
           "scanning visible window titles."));
    QStringList bundleIDs = MeetingDetector::defaultMeetingApps().values();
    std::sort(bundleIDs.begin(), bundleIDs.end());
    for (const QString& bundleID : bundleIDs) {
        auto* toggle = new QCheckBox(watchedAppLabel(bundleID), apps);
        toggle->setIcon(symbolIcon(QStringLiteral("app.fill")));
        apps->rows()->addWidget(toggle);
        m_appToggles.insert(bundleID, toggle);
        connect(toggle, &QCheckBox::toggled, this, [this, bundleID](bool on) {
            QSet<QString> watched = m_detector.watchedAppBundleIDs();
            if (on)
                watched.insert(bundleID);
            else
                watched.remove(bundleID);
            m_detector.setWatchedAppBundleIDs(watched);
        });
    }
    return apps;
}

FormSection* DetectionTab::makeDiagnosticsSection()
{
    //: Settings section header
    auto* diagnostics = new FormSection(tr("Diagnostics"), {});
    auto* access = new QHBoxLayout;
    m_accessIcon = new QLabel(diagnostics);
    m_accessText = plainLabel({}, TextStyle::body, diagnostics);
    access->addWidget(m_accessIcon);
    access->addWidget(m_accessText);
    access->addStretch();
    //: Button asking the calendar service for access again
    auto* request = new QPushButton(tr("Request access"), diagnostics);
    access->addWidget(request);
    diagnostics->rows()->addLayout(access);
    connect(request, &QPushButton::clicked, this,
            [this] { startDetached(m_detector.requestCalendarAccess()); });
    auto* testRow = new QHBoxLayout;
    testRow->addStretch();
    //: Button that shows the meeting prompt with a made-up meeting
    auto* test = new QPushButton(symbolIcon(QStringLiteral("play.fill")), tr("Test detection prompt"), diagnostics);
    testRow->addWidget(test);
    diagnostics->rows()->addLayout(testRow);
    connect(test, &QPushButton::clicked, this, [this] { m_detector.triggerTestMeeting(); });
    return diagnostics;
}

void DetectionTab::setDetectionEnabled(bool enabled)
{
    m_detector.setEnabled(enabled);
    // A switch that could not be saved stays as it was, and so does detection.
    if (m_detector.isEnabled() != enabled)
        return;
    if (!enabled) {
        m_detector.stop();
        return;
    }
    // From the event loop, so a switch back off in the meantime wins; nothing
    // is left waiting when the detector goes first.
    QTimer::singleShot(0, &m_detector, [detector = &m_detector] {
        if (detector->isEnabled())
            startDetached(detector->startAfterCalendarRequest());
    });
}

void DetectionTab::showDetectorState()
{
    {
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(m_detector.isEnabled());
    }
    m_leadRow->setEnabled(m_detector.isEnabled());
    const double lead = m_detector.calendarLeadMinutes();
    {
        const QSignalBlocker block(m_lead);
        m_lead->setValue(std::isfinite(lead) ? int(std::clamp(lead, 1.0, 15.0)) : 5);
    }
    // A stored lead that is not a number shows as a dash rather than a made-up figure.
    //: Calendar lead time in whole minutes
    m_leadValue->setText(std::isfinite(lead) ? tr("%1 min").arg(qint64(std::trunc(lead))) : QStringLiteral("—"));
    for (auto it = m_appToggles.cbegin(); it != m_appToggles.cend(); ++it) {
        const QSignalBlocker block(it.value());
        it.value()->setChecked(m_detector.watchedAppBundleIDs().contains(it.key()));
    }
    const bool granted = m_detector.calendarAccessGranted();
    const QColor color = granted ? statusGreen() : statusOrange();
    m_accessIcon->setPixmap(
        symbolIcon(granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"))
            .pixmap(16, 16));
    //: Calendar status in the detection settings
    m_accessText->setText(granted ? tr("Calendar access granted") : tr("Calendar access not granted"));
    setTextColor(m_accessText, color);
}
