/*
 * Runs the first-run setup as a dialog that shows one step widget at a time in a stacked layout,
 * rebuilt from m_step on every move. advance sets the step and calls showStep, which drops the old
 * widget and asks makeStepView for a fresh one wired to callbacks. choosePath records the path
 * before advancing, so goBack from permissions knows which setup step to return to. Steps that may
 * answer late get actions from continueFrom, while Skip and the closing step both end in finish,
 * which writes the completion flag and emits dismissRequested.
 */
#include "views/onboarding/OnboardingView.h"

#include "languagemodels/MLXModelManager.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/SettingsStore.h"
#include "views/common/SymbolIcon.h"
#include "views/onboarding/CloudSetupStep.h"
#include "views/onboarding/LocalSetupStep.h"
#include "views/onboarding/OnboardingSteps.h"
#include "views/onboarding/PermissionsStep.h"
#include "views/onboarding/PickPathStep.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

// Delegates with a null calendar, so the permissions step's calendar check yields false.
OnboardingView::OnboardingView(WhisperModelManager& whisperModels, MLXModelManager& localModels, KeyStore& keys,
                               ModelPreferences& prefs, SettingsStore& settings, QWidget* parent)
    : OnboardingView(whisperModels, localModels, keys, prefs, settings, nullptr, parent)
{
}

OnboardingView::OnboardingView(WhisperModelManager& whisperModels, MLXModelManager& localModels, KeyStore& keys,
                               ModelPreferences& prefs, SettingsStore& settings,
                               std::shared_ptr<CalendarStore> calendar, QWidget* parent)
    : QDialog(parent), m_whisperModels(whisperModels), m_localModels(localModels), m_keys(keys), m_prefs(prefs),
      m_settings(settings), m_calendar(std::move(calendar))
{
    //: Window title of the first-run onboarding
    setWindowTitle(tr("Welcome to Mirvel"));
    // Window-modal blocks input to the parent window chain only, not to every window of the
    // application.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 540);
    // The model lists and the permission rows need more than the minimum to show every line.
    resize(760, 800);

    // The outer column has no margins or spacing, so the header and the step area set their own
    // insets.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 18, 24, 0);
    //: Onboarding: go to the previous step
    m_back = new QPushButton(symbolIcon(QStringLiteral("chevron.left")), tr("Back"), this);
    m_back->setFlat(true);
    // Not auto-default, so a focused Back or Skip does not take Return away from the step's own
    // default button.
    m_back->setAutoDefault(false);
    //: Onboarding: leave the setup and close it for good
    m_skip = new QPushButton(tr("Skip setup"), this);
    m_skip->setFlat(true);
    m_skip->setAutoDefault(false);
    header->addWidget(m_back);
    header->addStretch();
    header->addWidget(m_skip);
    layout->addLayout(header);
    connect(m_back, &QPushButton::clicked, this, &OnboardingView::goBack);
    // Skip goes straight to finish, so skipping also sets the completion flag.
    connect(m_skip, &QPushButton::clicked, this, &OnboardingView::finish);

    auto* area = new QWidget(this);
    // The stacked layout only ever holds the current step, since showStep empties it before adding
    // the next.
    m_stepArea = new QStackedLayout(area);
    m_stepArea->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(area, 1);
    // m_step starts at welcome, so this builds the welcome screen.
    showStep();
}

// No order is enforced: any step may be set directly, and the step widget is rebuilt even when
// step equals m_step.
void OnboardingView::advance(OnboardingStep step)
{
    m_step = step;
    showStep();
}

void OnboardingView::choosePath(OnboardingPath path)
{
    m_path = path;
    // m_path is set before advancing because goBack from permissions reads it.
    advance(path == OnboardingPath::cloud ? OnboardingStep::cloudSetup : OnboardingStep::localSetup);
}

void OnboardingView::goBack()
{
    switch (m_step) {
    case OnboardingStep::pickPath: advance(OnboardingStep::welcome); break;
    case OnboardingStep::localSetup:
    case OnboardingStep::cloudSetup: advance(OnboardingStep::pickPath); break;
    case OnboardingStep::permissions:
        // With no path chosen the comparison with local is false, so Back goes to cloudSetup.
        advance(m_path == OnboardingPath::local ? OnboardingStep::localSetup : OnboardingStep::cloudSetup);
        break;
    case OnboardingStep::welcome:
    case OnboardingStep::done: break;
    }
}

void OnboardingView::finish()
{
    // The flag is written before the signal, so a host reacting to dismissRequested already finds
    // it set.
    m_settings.setBool(completedKey, true);
    emit dismissRequested();
}

std::function<void()> OnboardingView::continueFrom(OnboardingStep from, OnboardingStep next)
{
    // QPointer goes null when the view is destroyed. Example: a local download finishes after the
    // user went Back to pickPath; m_step is pickPath, not localSetup, so the call does nothing.
    return [view = QPointer<OnboardingView>(this), from, next] {
        if (OnboardingView* current = view.data(); current && current->m_step == from)
            current->advance(next);
    };
}

QWidget* OnboardingView::currentStepView() const
{
    return m_stepArea->currentWidget();
}

DoneStep::NotesAfterStop OnboardingView::notesAfterStop()
{
    // True as soon as any MLXQwenVariant case listed in StringEnumCases reports it is downloaded.
    const bool anyLocalModel = std::any_of(StringEnumCases<MLXQwenVariant>::cases.cbegin(),
                                           StringEnumCases<MLXQwenVariant>::cases.cend(),
                                           [this](const auto& variant) { return m_localModels.isDownloaded(variant.first); });
    // noEngine only when neither account key is usable and no local model is present; any one of
    // the three is enough.
    if (!m_keys.usableKey(KeyStore::anthropicAccount) && !m_keys.usableKey(KeyStore::openAIAccount) && !anyLocalModel)
        return DoneStep::NotesAfterStop::noEngine;
    return m_prefs.autoGenerateNotes() ? DoneStep::NotesAfterStop::automatic : DoneStep::NotesAfterStop::onRequest;
}

QWidget* OnboardingView::makeStepView()
{
    switch (m_step) {
    // Welcome and pick path call the view directly, as their clicks come only from the visible
    // step; the later steps get guarded continueFrom actions.
    case OnboardingStep::welcome: return new WelcomeStep([this] { advance(OnboardingStep::pickPath); });
    case OnboardingStep::pickPath:
        return new PickPathStep([this](PickPathStep::Choice choice) {
            choosePath(choice == PickPathStep::Choice::local ? OnboardingPath::local : OnboardingPath::cloud);
        });
    case OnboardingStep::localSetup:
        // The memory size is read each time this step is built.
        return new LocalSetupStep(m_whisperModels, m_localModels, m_prefs, m_keys,
                                  continueFrom(OnboardingStep::localSetup, OnboardingStep::permissions),
                                  LocalSetupStep::physicalMemoryGB());
    case OnboardingStep::cloudSetup:
        return new CloudSetupStep(m_keys, continueFrom(OnboardingStep::cloudSetup, OnboardingStep::permissions));
    case OnboardingStep::permissions:
        return new PermissionsStep(PermissionsStep::Checks::system(m_prefs, m_calendar),
                                   continueFrom(OnboardingStep::permissions, OnboardingStep::done));
    // The closing text is chosen when the done step is built, from keys, models and settings as
    // they are at that moment.
    case OnboardingStep::done: return new DoneStep(notesAfterStop(), [this] { finish(); });
    }
    // Reached only if m_step holds a value outside the enum.
    return nullptr;
}

void OnboardingView::showStep()
{
    // Each step is built anew when it becomes current, so it starts from scratch.
    // The old step may be the sender of the click being handled: it goes later.
    while (QLayoutItem* old = m_stepArea->takeAt(0)) {
        // Hidden at once so it leaves the screen now, while deletion waits for the event loop.
        old->widget()->hide();
        old->widget()->deleteLater();
        // Deletes only the layout item wrapper; the widget goes through deleteLater.
        delete old;
    }
    m_stepArea->addWidget(makeStepView());
    // Back is hidden on the first and last steps and Skip on the last, where the step's own Finish
    // calls finish.
    m_back->setVisible(m_step != OnboardingStep::welcome && m_step != OnboardingStep::done);
    m_skip->setVisible(m_step != OnboardingStep::done);
}
