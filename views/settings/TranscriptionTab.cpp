/*
 * Builds the transcription settings page: two speaker switches that write straight to the
 * preferences, and a section of local Whisper model rows that appears only when transcription runs
 * locally. Each row receives callbacks that send select, download, cancel and delete to the
 * preferences or the manager. The tab itself stores nothing. Whenever the preferences or the
 * manager signal a change, showSpeakerSwitches and showModels push their current values back into
 * the existing widgets.
 */
#include "views/settings/TranscriptionTab.h"

#include "library/ModelPreferences.h"
#include "transcription/WhisperModelManager.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/settings/LocalModelRow.h"
#include "views/settings/SettingsForm.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

TranscriptionTab::TranscriptionTab(ModelPreferences& prefs, WhisperModelManager& whisperModels, QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_whisperModels(whisperModels)
{
    QVBoxLayout* column = makeFormPage(this);

    //: Settings section header
    auto* speakers = new FormSection(tr("Speakers"),
        //: Footer of the speakers section
        tr("After transcribing, label who said what (\"Speaker 1\", \"Speaker 2\"…) so notes attribute statements to "
           "the right person. Runs entirely on your computer — no cloud, no per-meeting cost, nothing to download. "
           "Diarization adds some processing after each transcription. You can rename speakers in the Transcript "
           "tab."));
    //: Footer of the speakers section, second paragraph
    speakers->addFooterWidget(footnoteLabel(
        tr("Name matching sends a short transcript excerpt to your configured notes engine and looks for evidence like "
           "introductions or people addressing each other. Only confident matches are applied; your manual renames are "
           "never overwritten."),
        speakers));
    //: Settings toggle
    m_diarization = new QCheckBox(tr("Identify speakers (diarization)"), speakers);
    //: Settings toggle
    m_autoIdentify = new QCheckBox(tr("Match speakers to real names (AI)"), speakers);
    speakers->rows()->addWidget(m_diarization);
    speakers->rows()->addWidget(m_autoIdentify);
    // Each toggle writes the preference at once. The resulting changed signal calls
    // showSpeakerSwitches, which blocks these signals so the write does not come back around.
    connect(m_diarization, &QCheckBox::toggled, this, [this](bool on) { m_prefs.setDiarizationEnabled(on); });
    connect(m_autoIdentify, &QCheckBox::toggled, this, [this](bool on) { m_prefs.setSpeakerAutoIdentify(on); });
    column->addWidget(speakers);

    // The folder is shown relative to home because the footer text adds "~/" in front of it.
    const QString folder = QDir::home().relativeFilePath(m_whisperModels.modelFolder());
    //: Settings section header
    m_modelSection = new FormSection(tr("Local Whisper model"),
        //: Footer of the local model section; %1 is the host models come from, such as "huggingface.co", %2 the
        //: model folder under the home folder
        tr("Models download from %1 the first time you use them and are stored in ~/%2/.")
            .arg(m_whisperModels.hubHost(), folder));
    auto* rows = new QWidget(m_modelSection);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    for (const auto& [model, raw] : StringEnumCases<LocalWhisperModel>::cases) {
        // Aggregate initialization, so the order of the callbacks (select, download, cancel,
        // delete) must match the field order of LocalModelRow::Actions.
        LocalModelRow::Actions actions{
            [this, model] { m_prefs.setLocalWhisperModel(model); },
            [this, model] { startDetached(m_whisperModels.download(model)); },
            [this, model] { m_whisperModels.cancelDownload(model); },
            [this, model] { m_whisperModels.deleteModel(model); },
        };
        // Starts with empty inputs; showModels below gives every row its real state.
        auto* row = new LocalModelRow(model, {}, std::move(actions), rows);
        rowsLayout->addWidget(row);
        m_modelRows.append(row);
    }
    m_modelSection->rows()->addWidget(rows);
    auto* refreshLine = new QHBoxLayout;
    refreshLine->addStretch();
    //: Re-reads which local speech models are on disk
    auto* refresh = new QPushButton(symbolIcon(QStringLiteral("arrow.clockwise")), tr("Refresh"), m_modelSection);
    refresh->setFlat(true);
    refreshLine->addWidget(refresh);
    m_modelSection->rows()->addLayout(refreshLine);
    // Refresh only asks the manager to re-read the disk. The results come back through the manager
    // signals connected below.
    connect(refresh, &QPushButton::clicked, this, [this] { m_whisperModels.refresh(); });
    column->addWidget(m_modelSection);
    column->addStretch();

    // Both methods run once so the page is filled before any signal arrives.
    showSpeakerSwitches();
    showModels();
    connect(&m_prefs, &ModelPreferences::changed, this, &TranscriptionTab::showSpeakerSwitches);
    connect(&m_prefs, &ModelPreferences::changed, this, &TranscriptionTab::showModels);
    connect(&m_whisperModels, &WhisperModelManager::statesChanged, this, &TranscriptionTab::showModels);
    connect(&m_whisperModels, &WhisperModelManager::diskSizesChanged, this, &TranscriptionTab::showModels);
    // installedPathsChanged is connected as well, because each row shows its install folder.
    connect(&m_whisperModels, &WhisperModelManager::installedPathsChanged, this, &TranscriptionTab::showModels);
}

void TranscriptionTab::showSpeakerSwitches()
{
    // Blocking stops setChecked from emitting toggled, which would write the same value back to
    // the preferences.
    const QSignalBlocker blockDiarization(m_diarization);
    m_diarization->setChecked(m_prefs.diarizationEnabled());
    const QSignalBlocker blockIdentify(m_autoIdentify);
    m_autoIdentify->setChecked(m_prefs.speakerAutoIdentify());
    // Name matching can only be switched while diarization is on; its checked state is kept while
    // it is disabled.
    m_autoIdentify->setEnabled(m_prefs.diarizationEnabled());
}

void TranscriptionTab::showModels()
{
    // Unknown text reads as the cloud source, so it hides the models too.
    const bool local = m_prefs.transcriptionSource() == TranscriptionSource::localWhisper;
    m_modelSection->setVisible(local);
    // Hidden rows are not updated. Switching the source back to local emits changed, which runs
    // this method again and brings them up to date.
    if (!local)
        return;
    const LocalWhisperModel selected = m_prefs.localWhisperModel();
    // The same flag and host are passed to every row.
    const bool anyDownloading = m_whisperModels.isAnyDownloading();
    const QString host = m_whisperModels.hubHost();
    // The folders the manager keeps current: no disk is read while a download reports its progress.
    const QMap<LocalWhisperModel, QString>& folders = m_whisperModels.installedPaths();
    for (LocalModelRow* row : std::as_const(m_modelRows)) {
        const LocalWhisperModel model = row->model();
        // A model with no installed path gets nullopt.
        const auto folder = folders.constFind(model);
        // A model missing from diskSizes gets 0.
        row->setInputs({model == selected, m_whisperModels.state(model), m_whisperModels.diskSizes().value(model, 0),
                        folder == folders.cend() ? std::nullopt : std::optional<QString>(*folder), anyDownloading,
                        host});
    }
}
