#pragma once

#include "views/onboarding/OnboardingSteps.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class CalendarStore;
class KeyStore;
class MLXModelManager;
class ModelPreferences;
class SettingsStore;
class QPushButton;
class QStackedLayout;
class WhisperModelManager;

// The first-run onboarding, shown window-modal over the main window. Finishing
// or skipping it sets "mirvel.onboarding.completed" to true and then asks the
// host to close it; closing it any other way leaves the flag as it was.
class OnboardingView : public QDialog {
    Q_OBJECT
public:
    enum class OnboardingStep { welcome, pickPath, localSetup, cloudSetup, permissions, done };
    enum class OnboardingPath { local, cloud };

    static inline const QString completedKey = QStringLiteral("mirvel.onboarding.completed");

    // Marks the onboarding completed in `settings` when it finishes.
    OnboardingView(WhisperModelManager& whisperModels, MLXModelManager& localModels, KeyStore& keys,
                   ModelPreferences& prefs, SettingsStore& settings, QWidget* parent = nullptr);
    // With the calendar service the permissions step checks (none: the calendar counts as not reachable).
    OnboardingView(WhisperModelManager& whisperModels, MLXModelManager& localModels, KeyStore& keys,
                   ModelPreferences& prefs, SettingsStore& settings, std::shared_ptr<CalendarStore> calendar,
                   QWidget* parent = nullptr);

    QWidget* currentStepView() const;

    OnboardingStep step() const { return m_step; }
    std::optional<OnboardingPath> path() const { return m_path; }

    void advance(OnboardingStep step);
    void choosePath(OnboardingPath path);
    void goBack();
    // Writes the completion flag, then asks the host to close the sheet.
    void finish();

signals:
    // The binding to the host's "shown" flag going false.
    void dismissRequested();

private:
    void showStep();
    QWidget* makeStepView();
    // What the closing step may promise of notes, from the keys, the local models and the settings.
    DoneStep::NotesAfterStop notesAfterStop();
    // An action that moves the flow to `next` only while it is still on `from`,
    // so a late answer from a step that was left changes nothing.
    std::function<void()> continueFrom(OnboardingStep from, OnboardingStep next);

    WhisperModelManager& m_whisperModels;
    MLXModelManager& m_localModels;
    KeyStore& m_keys;
    ModelPreferences& m_prefs;
    SettingsStore& m_settings;
    std::shared_ptr<CalendarStore> m_calendar;
    OnboardingStep m_step = OnboardingStep::welcome;
    std::optional<OnboardingPath> m_path;
    QPushButton* m_back = nullptr;
    QPushButton* m_skip = nullptr;
    QStackedLayout* m_stepArea = nullptr;
};
