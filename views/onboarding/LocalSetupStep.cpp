#include "views/onboarding/LocalSetupStep.h"

#include "languagemodels/MLXModelManager.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "transcription/WhisperModelManager.h"
#include "views/common/AccentPieces.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/WholePercent.h"
#include "views/onboarding/OnboardingWidgets.h"
#include "views/settings/EnginesAndKeysTab.h"
#include "views/settings/LocalModelRow.h"
#include "views/settings/MLXVariantRow.h"
#include "views/settings/SelectableCard.h"
#include "views/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <unistd.h>

namespace {
using Kind = WhisperModelManager::DownloadState::Kind;

// A label that keeps room for two lines of its text at the top, so it takes
// the same place whether it is empty or says something of one or two lines.
void keepTwoLines(QLabel* label, Qt::Alignment horizontal)
{
    label->setMinimumHeight(2 * label->fontMetrics().lineSpacing());
    label->setAlignment(horizontal | Qt::AlignTop);
}
}

// One model of the list; a click anywhere on it selects it. Made once and
// changed in place.
class OnboardingModelRow : public SelectableCard {
public:
    OnboardingModelRow(LocalWhisperModel model, bool isRecommended, std::function<void()> onSelect, QWidget* parent)
        : SelectableCard(false, std::move(onSelect), parent), m_model(model)
    {
        texts()->setSpacing(2);
        auto* title = new QHBoxLayout;
        title->setSpacing(6);
        auto* name = plainLabel(displayName(model), TextStyle::subheadline, this);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        title->addWidget(name);
        if (isRecommended) {
            QLabel* recommended = badge(LocalSetupStep::tr("Recommended"), palette().color(QPalette::Highlight), this);
            // A little taller, beside the larger names of the onboarding.
            recommended->setContentsMargins(6, 2, 6, 2);
            title->addWidget(recommended);
        }
        m_check = new QLabel(this);
        m_check->setPixmap(bundledSymbolIcon(QStringLiteral("checkmark.circle.fill")).pixmap(12, 12));
        title->addWidget(m_check);
        title->addStretch();
        texts()->addLayout(title);
        texts()->addWidget(footnoteLabel(detail(model), this));
        m_size = plainLabel({}, TextStyle::caption, this);
        setTextColor(m_size, emphasisColor(this, TextEmphasis::tertiary));
        // As wide as any size it shows, so the texts beside it keep their width when it changes.
        m_size->setMinimumWidth(m_size->fontMetrics().horizontalAdvance(QStringLiteral("~888.8 MB")));
        m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row()->addWidget(m_size);
    }

    LocalWhisperModel model() const { return m_model; }

    void setInputs(bool isSelected, const WhisperModelManager::DownloadState& state, qint64 diskBytes)
    {
        setSelected(isSelected);
        const bool downloaded = state.kind == Kind::downloaded;
        m_check->setVisible(downloaded);
        m_size->setText(downloaded ? formatDiskSize(diskBytes) : downloadSize(m_model));
    }

private:
    LocalWhisperModel m_model;
    QLabel* m_check = nullptr;
    QLabel* m_size = nullptr;
};

int LocalSetupStep::wholeGB(quint64 bytes)
{
    return int(std::round(double(bytes) / double(1ull << 30)));
}

int LocalSetupStep::physicalMemoryGB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return wholeGB(quint64(pages) * quint64(pageSize));
}

LocalWhisperModel LocalSetupStep::recommendedModel(int memoryGB)
{
    if (memoryGB >= 16)
        return LocalWhisperModel::largeV3Turbo;
    if (memoryGB >= 8)
        return LocalWhisperModel::medium;
    return LocalWhisperModel::small;
}

QString LocalSetupStep::notesEngineLine(const KeyStore& keys, MLXQwenVariant offered, bool offeredIsDownloaded)
{
    if (keys.usableKey(KeyStore::anthropicAccount) || keys.usableKey(KeyStore::openAIAccount))
        //: Onboarding: what notes run on when a key is stored; %1 is the local model offered
        return tr("Notes and chat use your stored API key; %1 takes over when no key is set.").arg(displayLabel(offered));
    if (offeredIsDownloaded)
        //: Onboarding: what notes run on; %1 is the local model
        return tr("Notes and chat will run on %1 on this computer.").arg(displayLabel(offered));
    //: Onboarding: what notes run on before the local model is downloaded; %1 is the model
    return tr("Notes and chat will run on %1 on this computer once it is downloaded. Until then they need an OpenAI "
              "or Anthropic API key.")
        .arg(displayLabel(offered));
}

LocalSetupStep::LocalSetupStep(WhisperModelManager& whisperModels, MLXModelManager& localModels,
                               ModelPreferences& prefs, const KeyStore& keys, std::function<void()> onContinue,
                               int memoryGB, QWidget* parent)
    : QWidget(parent), m_whisperModels(whisperModels), m_localModels(localModels), m_prefs(prefs), m_keys(keys),
      m_onContinue(std::move(onContinue)), m_recommended(recommendedModel(memoryGB)),
      // A tour run again shows what the user chose then, so passing through it changes nothing.
      m_selected(prefs.chosenLocalWhisperModel().value_or(m_recommended))
{
    auto* layout = centredColumn(this, 20);
    layout->addWidget(heading(tr("Pick a local transcription model"), 20, this), 0, Qt::AlignHCenter);
    layout->addWidget(paragraph(tr("All run on this computer's processor. Bigger = more accurate, especially for "
                                   "Spanish. We recommend the best fit for your computer."),
                                TextStyle::subheadline, TextEmphasis::secondary, this),
                      0, Qt::AlignHCenter);
    auto* list = new QWidget(this);
    list->setFixedWidth(580);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (const auto& [model, raw] : StringEnumCases<LocalWhisperModel>::cases) {
        auto* row = new OnboardingModelRow(model, model == m_recommended, [this, model] { select(model); }, list);
        rows->addWidget(row);
        m_rows.append(row);
    }
    layout->addWidget(list, 0, Qt::AlignHCenter);
    auto* memory = paragraph(tr("Detected: %1 GB RAM · Recommended: %2").arg(memoryGB).arg(displayName(m_recommended)),
                             TextStyle::caption, TextEmphasis::tertiary, this);
    layout->addWidget(memory, 0, Qt::AlignHCenter);
    m_status = paragraph({}, TextStyle::caption, TextEmphasis::secondary, this);
    m_status->setFixedWidth(580);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keepTwoLines(m_status, Qt::AlignHCenter);
    layout->addWidget(m_status, 0, Qt::AlignHCenter);

    auto* notes = new QWidget(this);
    notes->setFixedWidth(580);
    auto* notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(6);
    //: Onboarding: heading of the local notes model offer
    auto* notesHeading = plainLabel(tr("Notes model"), TextStyle::subheadline, notes);
    QFont bold = notesHeading->font();
    bold.setBold(true);
    notesHeading->setFont(bold);
    notesColumn->addWidget(notesHeading);
    m_notesModel = new MLXVariantRow(m_localModels, EnginesAndKeysTab::automaticLocalModel(m_localModels), notes);
    notesColumn->addWidget(m_notesModel);
    m_notesLine = footnoteLabel({}, notes);
    keepTwoLines(m_notesLine, Qt::AlignLeft);
    notesColumn->addWidget(m_notesLine);
    layout->addWidget(notes, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_primary = primaryButton({}, this);
    connect(m_primary, &QPushButton::clicked, this, &LocalSetupStep::pressPrimary);
    setFocusProxy(m_primary);
    buttons->addWidget(m_primary);
    auto* later = new QPushButton(tr("I'll do this later"), this);
    later->setAutoDefault(false);
    later->setMinimumHeight(34);
    // The style's own margin leaves the text touching the border.
    later->setMinimumWidth(later->sizeHint().width() + 24);
    connect(later, &QPushButton::clicked, this, &LocalSetupStep::continueWithoutDownload);
    buttons->addWidget(later);
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    buttonRow->setFixedWidth(580);
    layout->addWidget(buttonRow, 0, Qt::AlignHCenter);

    showRows();
    connect(&m_whisperModels, &WhisperModelManager::statesChanged, this, &LocalSetupStep::showRows);
    connect(&m_whisperModels, &WhisperModelManager::diskSizesChanged, this, &LocalSetupStep::showRows);
    showNotesModel();
    connect(&m_localModels, &MLXModelManager::statesChanged, this, &LocalSetupStep::localModelsChanged);
}

void LocalSetupStep::localModelsChanged()
{
    // A download's progress is its row's alone.
    if (MLXVariantRow::stateKinds(m_localModels) != m_shownLocalKinds)
        showNotesModel();
}

void LocalSetupStep::showNotesModel()
{
    const MLXQwenVariant offered = EnginesAndKeysTab::automaticLocalModel(m_localModels);
    m_notesModel->setVariant(offered);
    m_notesLine->setText(notesEngineLine(m_keys, offered, m_localModels.isDownloaded(offered)));
    // Probing the folders above may have published new states, which came back here.
    m_shownLocalKinds = MLXVariantRow::stateKinds(m_localModels);
}

void LocalSetupStep::select(LocalWhisperModel model)
{
    m_selected = model;
    showRows();
}

QString LocalSetupStep::primaryButtonTitle() const
{
    const WhisperModelManager::DownloadState state = m_whisperModels.state(m_selected);
    if (m_whisperModels.isAnyDownloading())
        //: Onboarding button that stops the running model download
        return tr("Cancel");
    switch (state.kind) {
    case Kind::downloading: break;
    case Kind::downloaded: return tr("Continue");
    case Kind::failed:
    case Kind::unknown:
    case Kind::notDownloaded: break;
    }
    return tr("Download && Continue");
}

void LocalSetupStep::showRows()
{
    for (OnboardingModelRow* row : std::as_const(m_rows)) {
        const LocalWhisperModel model = row->model();
        row->setInputs(model == m_selected, m_whisperModels.state(model), m_whisperModels.diskSizes().value(model, 0));
    }
    m_primary->setText(primaryButtonTitle());
    m_status->setText(statusText());
    const bool failed = m_whisperModels.state(m_selected).kind == Kind::failed;
    setTextColor(m_status, failed ? statusOrange() : emphasisColor(this, TextEmphasis::secondary));
}

QString LocalSetupStep::statusText() const
{
    const WhisperModelManager::DownloadState state = m_whisperModels.state(m_selected);
    switch (state.kind) {
    case Kind::downloading:
        //: Onboarding line under the models while one downloads; %1 is the percentage done
        return tr("Downloading %1%…").arg(wholePercent(state.progress));
    case Kind::failed:
        //: Onboarding line under the models after a download failed; %1 is the reason
        return tr("Download failed: %1").arg(state.message);
    case Kind::downloaded:
    case Kind::unknown:
    case Kind::notDownloaded: break;
    }
    return {};
}

void LocalSetupStep::pressPrimary()
{
    if (m_whisperModels.isAnyDownloading())
        m_whisperModels.cancelDownloads();
    else
        downloadAndContinue();
}

void LocalSetupStep::storeChoice()
{
    m_prefs.setLocalWhisperModel(m_selected);
    m_prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
}

void LocalSetupStep::downloadAndContinue()
{
    storeChoice();
    startDetached(download(QPointer<LocalSetupStep>(this), m_whisperModels, m_selected, m_onContinue));
}

QCoro::Task<> LocalSetupStep::download(QPointer<LocalSetupStep> step, WhisperModelManager& whisperModels,
                                       LocalWhisperModel model, std::function<void()> onContinue)
{
    co_await whisperModels.download(model);
    // The check is for the model selected now; a step that is gone no longer
    // moves anything (the frame also ignores a continue from a step it left).
    if (LocalSetupStep* current = step.data(); current && whisperModels.isInstalled(current->m_selected))
        onContinue();
}

void LocalSetupStep::continueWithoutDownload()
{
    storeChoice();
    m_onContinue();
}
