/*
 * Builds the settings window: a vertical layout holding a tab widget, whose one tab is the
 * engines-and-keys page. The constructor only stores references to the shared key store, model
 * manager, detector and preferences. The tab's welcome-tour button does not open the onboarding
 * itself. It emits a request through the application-wide notifier, and whoever listens there
 * opens the sheet.
 */
#include "settings/SettingsView.h"

#include "settings/AppNotifications.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Only references are kept, so every object passed in must outlive this view.
SettingsView::SettingsView(KeyStore& keys, WhisperModelManager& whisperModels, MeetingDetector& detector,
                           ModelPreferences& prefs, QWidget* parent)
    : QWidget(parent), m_keys(keys), m_whisperModels(whisperModels), m_detector(detector), m_prefs(prefs)
{
    //: Title of the settings window
    setWindowTitle(tr("Mirvel Settings"));
    // The launch tests check that the window is at least 640 wide.
    setMinimumSize(640, 540);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    //: Settings tab: engines and API keys
    tabs->addTab(makeEnginesAndKeysTab(), symbolIcon(QStringLiteral("key.fill")), tr("Engines & Keys"));
    layout->addWidget(tabs);
}

QWidget* SettingsView::makeEnginesAndKeysTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    //: Settings section header for re-running the onboarding
    auto* group = new QGroupBox(tr("First-time setup"), tab);
    auto* groupLayout = new QVBoxLayout(group);
    //: Settings button that reopens the onboarding
    auto* tour = new QPushButton(tr("Show Welcome Tour"), group);
    // The lambda captures nothing and goes through the notifier singleton, so this view needs no
    // pointer to the onboarding's owner. Passing `this` as context drops the connection when the
    // view is destroyed.
    connect(tour, &QPushButton::clicked, this, [] { emit AppNotifications::instance().showOnboarding(); });
    groupLayout->addWidget(tour, 0, Qt::AlignLeft);
    //: Footer of the first-time setup section
    auto* footer = plainLabel(tr("Re-runs the onboarding flow — useful for setting up a new computer or revisiting "
                                 "the model and permission choices."),
                              TextStyle::caption, group);
    footer->setWordWrap(true);
    // The caption takes the group's secondary emphasis colour, so it reads as a footnote under the
    // button.
    setTextColor(footer, emphasisColor(group, TextEmphasis::secondary));
    groupLayout->addWidget(footer);
    layout->addWidget(group);
    // The stretch keeps the group at the top of the tab instead of letting it spread over the
    // whole height.
    layout->addStretch();
    return tab;
}
