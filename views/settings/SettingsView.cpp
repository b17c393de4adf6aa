#include "views/settings/SettingsView.h"

#include "platform/SystemLanguageModel.h"
#include "views/common/SymbolIcon.h"
#include "views/settings/DetectionTab.h"
#include "views/settings/EnginesAndKeysTab.h"
#include "views/settings/NotesTab.h"
#include "views/settings/RecordingTab.h"
#include "views/settings/StorageTab.h"
#include "views/settings/TranscriptionTab.h"

#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

SettingsView::SettingsView(KeyStore& keys, WhisperModelManager& whisperModels, MLXModelManager& localModels,
                           MeetingDetector& detector, ModelPreferences& prefs, QWidget* parent)
    : SettingsView(keys, whisperModels, localModels, detector, prefs, SystemLanguageModel::standard(), parent)
{
}

SettingsView::SettingsView(KeyStore& keys, WhisperModelManager& whisperModels, MLXModelManager& localModels,
                           MeetingDetector& detector, ModelPreferences& prefs, const SystemLanguageModel& onDeviceModel,
                           QWidget* parent)
    : QWidget(parent)
{
    //: Title of the settings window
    setWindowTitle(tr("Mirvel Settings"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // All six tabs stay in sight: the window grows to fit them rather than scroll the tab bar.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    //: Settings tab: engines and API keys
    m_tabs->addTab(new EnginesAndKeysTab(prefs, keys, localModels, onDeviceModel), symbolIcon(QStringLiteral("key.fill")),
                   tr("Engines && Keys"));
    //: Settings tab: recording defaults
    m_tabs->addTab(new RecordingTab(prefs), symbolIcon(QStringLiteral("record.circle")), tr("Recording"));
    //: Settings tab: transcription and speakers
    m_tabs->addTab(new TranscriptionTab(prefs, whisperModels), symbolIcon(QStringLiteral("waveform")),
                   tr("Transcription"));
    //: Settings tab: notes
    m_tabs->addTab(new NotesTab(prefs), symbolIcon(QStringLiteral("note.text")), tr("Notes"));
    //: Settings tab: meeting detection
    m_tabs->addTab(new DetectionTab(detector), symbolIcon(QStringLiteral("antenna.radiowaves.left.and.right")),
                   tr("Detection"));
    //: Settings tab: models on disk
    m_tabs->addTab(new StorageTab(whisperModels, localModels), symbolIcon(QStringLiteral("internaldrive")), tr("Storage"));
    layout->addWidget(m_tabs);
    // Escape closes it, as it closes a dialog; an open popup or editor takes the key first.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    // Never smaller than 640 × 540, nor than the row of tabs.
    const QSize needed = minimumSizeHint();
    setMinimumSize(std::max(640, needed.width()), std::max(540, needed.height()));
}
