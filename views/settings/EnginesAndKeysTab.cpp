#include "views/settings/EnginesAndKeysTab.h"

#include "languagemodels/NotesEngineSelection.h"
#include "languagemodels/TierModels.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/SystemLanguageModel.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/settings/EnumOptions.h"
#include "views/settings/KeyBlock.h"
#include "views/settings/SelectableCard.h"
#include "views/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {
// One cloud tier as a card; a click anywhere on it chooses the tier.
QWidget* tierCard(ModelTier tier, bool isSelected, std::function<void()> onSelect, QWidget* parent)
{
    auto* card = new SelectableCard(isSelected, std::move(onSelect), parent);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(plainLabel(displayName(tier), TextStyle::headline, card));
    if (tier == ModelTier::balanced) {
        //: Badge of the default cloud tier
        auto* badge = plainLabel(EnginesAndKeysTab::tr("Default"), TextStyle::caption2, card);
        badge->setContentsMargins(6, 1, 6, 1);
        badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(128, 128, 128, 38); border-radius: 7px; }"));
        title->addWidget(badge);
    }
    title->addStretch();
    card->texts()->addLayout(title);
    card->texts()->addWidget(footnoteLabel(detail(tier), card));
    const TierModels models = tierModels(tier);
    //: The cloud models of a tier; %1 is OpenAI's model, %2 Anthropic's
    auto* modelLine = plainLabel(EnginesAndKeysTab::tr("OpenAI: %1   ·   Anthropic: %2").arg(models.openAI, models.anthropic),
                                 TextStyle::caption2, card);
    setTextColor(modelLine, emphasisColor(card, TextEmphasis::tertiary));
    modelLine->setContentsMargins(0, 2, 0, 0);
    card->texts()->addWidget(modelLine);
    return card;
}

// The manager's state tells how the download went; the result and any error end here.
QCoro::Task<> fetchLocalModel(MLXModelManager& models, MLXQwenVariant variant)
{
    try {
        co_await models.container(variant);
    } catch (...) {
    }
}

bool hasStoredKey(const KeyStore& keys, const QString& account)
{
    return !keys.read(account).value_or(QString()).isEmpty();
}
}

QString EnginesAndKeysTab::onDeviceNotice(const QString& storedEngine, const KeyStore& keys,
                                          const SystemLanguageModel& onDeviceModel, MLXModelManager& localModels)
{
    const std::optional<NotesEngine> engine = fromRawValue<NotesEngine>(storedEngine);
    if (engine && engine != NotesEngine::automatic)
        return {};
    if (hasStoredKey(keys, KeyStore::anthropicAccount) || hasStoredKey(keys, KeyStore::openAIAccount)
        || onDeviceModel.availability() == SystemLanguageModel::Availability::available)
        return {};
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases) {
        if (localModels.isDownloaded(variant))
            return {};
    }
    return noUsableEngineMessage();
}

MLXQwenVariant EnginesAndKeysTab::automaticLocalModel(MLXModelManager& localModels)
{
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases) {
        if (localModels.isDownloaded(variant))
            return variant;
    }
    return StringEnumCases<MLXQwenVariant>::cases.front().first;
}

EnginesAndKeysTab::EnginesAndKeysTab(ModelPreferences& prefs, KeyStore& keys, MLXModelManager& localModels,
                                     const SystemLanguageModel& onDeviceModel, QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_keys(keys), m_localModels(localModels), m_onDeviceModel(onDeviceModel)
{
    QVBoxLayout* column = makeFormPage(this);

    //: Settings section header
    auto* engine = new FormSection(tr("Notes & chat engine"),
        //: Footer of the notes engine section
        tr("Where notes, refinement, and chat run. Cloud (Claude / GPT) is highest quality; on-device options keep "
           "everything on your computer."));
    m_engine = addEnumOptions<NotesEngine>(engine, [this](NotesEngine value) { m_prefs.setNotesEngine(value); });
    m_notice = new QWidget(engine);
    auto* notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(0, 2, 0, 0);
    notice->setSpacing(8);
    auto* warning = new QLabel(m_notice);
    warning->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(14, 14));
    notice->addWidget(warning, 0, Qt::AlignTop);
    m_noticeText = footnoteLabel({}, m_notice);
    notice->addWidget(m_noticeText, 1);
    engine->rows()->addWidget(m_notice);
    auto* localRow = new QWidget(engine);
    m_localRow = new QVBoxLayout(localRow);
    m_localRow->setContentsMargins(0, 4, 0, 0);
    engine->rows()->addWidget(localRow);
    column->addWidget(engine);

    //: Settings section header
    auto* source = new FormSection(tr("Transcription engine"),
        //: Footer of the transcription engine section
        tr("The OpenAI Whisper API costs a little per minute of audio; local Whisper runs on your computer after a "
           "one-time model download."));
    m_source = addEnumOptions<TranscriptionSource>(source,
                                                   [this](TranscriptionSource value) { m_prefs.setTranscriptionSource(value); });
    column->addWidget(source);

    //: Settings section header
    auto* tiers = new FormSection(tr("Cloud quality tier"),
        //: Footer of the cloud tier section
        tr("Applies when notes/chat use a cloud API key. Ignored by the on-device engine. Whisper transcription always "
           "uses the fixed whisper-1 model."));
    auto* tierHolder = new QWidget(tiers);
    m_tiers = new QVBoxLayout(tierHolder);
    m_tiers->setContentsMargins(0, 0, 0, 0);
    m_tiers->setSpacing(8);
    tiers->rows()->addWidget(tierHolder);
    column->addWidget(tiers);

    //: Settings section header
    auto* openAI = new FormSection(tr("OpenAI API key"),
        //: Footer of the OpenAI key section
        tr("Used for transcription via the Whisper API, and for notes and chat when no Anthropic key is set. "
           "Stored in your system keyring."));
    m_openAI = new KeyBlock(m_keys, KeyStore::openAIAccount, QStringLiteral("sk-…"), openAI);
    openAI->rows()->addWidget(m_openAI);
    column->addWidget(openAI);

    //: Settings section header
    auto* anthropic = new FormSection(tr("Anthropic API key"),
        //: Footer of the Anthropic key section
        tr("Used for notes, refinement and chat via Claude; preferred over the OpenAI key when both are set. "
           "Stored in your system keyring."));
    m_anthropic = new KeyBlock(m_keys, KeyStore::anthropicAccount, QStringLiteral("sk-ant-…"), anthropic);
    anthropic->rows()->addWidget(m_anthropic);
    column->addWidget(anthropic);

    //: Settings section header for re-running the onboarding
    auto* setup = new FormSection(tr("First-time setup"),
        //: Footer of the first-time setup section
        tr("Re-runs the onboarding flow — useful for setting up a new computer or revisiting the model and permission "
           "choices."));
    //: Settings button that reopens the onboarding
    auto* tour = new QPushButton(tr("Show Welcome Tour"), setup);
    tour->setAutoDefault(false);
    // The style's own margin leaves the text touching the border.
    tour->setMinimumWidth(tour->sizeHint().width() + 24);
    connect(tour, &QPushButton::clicked, this, &EnginesAndKeysTab::welcomeTourRequested);
    setup->rows()->addWidget(tour, 0, Qt::AlignLeft);
    column->addWidget(setup);
    column->addStretch();

    showStoredValues();
    connect(&m_prefs, &ModelPreferences::changed, this, &EnginesAndKeysTab::showStoredValues);
    connect(&m_keys, &KeyStore::hasOpenAIChanged, this, &EnginesAndKeysTab::showStoredValues);
    connect(&m_keys, &KeyStore::hasAnthropicChanged, this, &EnginesAndKeysTab::showStoredValues);
    connect(&m_localModels, &MLXModelManager::statesChanged, this, &EnginesAndKeysTab::showStoredValues);
}

void EnginesAndKeysTab::showStoredValues()
{
    m_engine->setSelected(int(m_prefs.notesEngine()));
    const QString notice = onDeviceNotice(m_prefs.rawNotesEngine(), m_keys, m_onDeviceModel, m_localModels);
    m_noticeText->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    m_source->setSelected(int(m_prefs.transcriptionSource()));
    showLocalModelRow();

    clearLayout(m_tiers);
    const ModelTier selected = m_prefs.modelTier();
    for (const auto& [tier, raw] : StringEnumCases<ModelTier>::cases)
        m_tiers->addWidget(tierCard(tier, tier == selected, [this, tier] { m_prefs.setModelTier(tier); }, this));
}

QString EnginesAndKeysTab::localModelStatus(MLXQwenVariant variant, const MLXModelManager::DownloadState& state,
                                            bool isAlreadyDownloaded)
{
    using Kind = MLXModelManager::DownloadState::Kind;
    switch (state.kind) {
    case Kind::downloading:
        //: Status of a local Qwen3 model; %1 is the whole percent
        return tr("Downloading… %1%").arg(int(std::trunc(state.progress * 100)));
    //: Status of a local Qwen3 model that failed; %1 is the reason
    case Kind::failed: return tr("Download failed: %1").arg(state.message);
    case Kind::downloaded: break;
    case Kind::unknown:
    case Kind::notDownloaded:
        if (!isAlreadyDownloaded)
            //: Status of a local Qwen3 model; %1 is its download size
            return tr("Not downloaded yet. ~%1 one-time download.").arg(downloadSize(variant));
        break;
    }
    //: Status of a local Qwen3 model on disk
    return tr("Downloaded. Ready to generate notes locally.");
}

void EnginesAndKeysTab::showLocalModelRow()
{
    const QString engine = m_prefs.rawNotesEngine();
    std::optional<MLXQwenVariant> variant;
    using Kind = MLXModelManager::DownloadState::Kind;
    const Kind smallest = m_localModels.state(MLXQwenVariant::qwen3_4B).kind;
    if (engine == rawValue(NotesEngine::mlxQwen3_4B))
        variant = MLXQwenVariant::qwen3_4B;
    else if (engine == rawValue(NotesEngine::mlxQwen3_8B))
        variant = MLXQwenVariant::qwen3_8B;
    else if (!m_noticeText->text().isEmpty() || smallest == Kind::downloading || smallest == Kind::failed)
        // Automatic with nothing to fall back on: the notice's download, the model it would take first.
        variant = automaticLocalModel(m_localModels);
    // Finding the model on disk publishes a new state, which comes back here:
    // the row is built only once that has settled.
    if (variant)
        m_localModels.isDownloaded(*variant);
    clearLayout(m_localRow);
    if (variant)
        m_localRow->addWidget(localModelRow(m_localModels, *variant));
}

QFrame* EnginesAndKeysTab::localModelRow(MLXModelManager& models, MLXQwenVariant variant)
{
    const MLXModelManager::DownloadState state = models.state(variant);
    const bool onDisk = models.isDownloaded(variant);

    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("localModelRow"));
    row->setStyleSheet(QStringLiteral("#localModelRow { background: palette(base); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    auto* symbol = new QLabel(row);
    symbol->setPixmap((onDisk ? bundledSymbolIcon(QStringLiteral("checkmark.circle.fill"))
                              : symbolIcon(QStringLiteral("arrow.down.circle")))
                          .pixmap(24, 24));
    layout->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plainLabel(displayLabel(variant), TextStyle::subheadline, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    texts->addWidget(footnoteLabel(localModelStatus(variant, state, onDisk), row));
    if (state.kind == MLXModelManager::DownloadState::Kind::downloading) {
        auto* bar = new QProgressBar(row);
        bar->setRange(0, 1000);
        bar->setValue(int(state.progress * 1000));
        bar->setTextVisible(false);
        bar->setMinimumWidth(200);
        bar->setMaximumWidth(320);
        bar->setMaximumHeight(8);
        // Aligned, the bar's narrower width does not narrow the column and move the texts.
        texts->addWidget(bar, 0, Qt::AlignLeft);
    }
    layout->addLayout(texts, 1);
    if (state.kind == MLXModelManager::DownloadState::Kind::downloading) {
        //: Stops the running download of a local Qwen3 model
        auto* cancel = new QPushButton(tr("Cancel"), row);
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, row, [models = &models, variant] { models->cancelDownload(variant); });
        layout->addWidget(cancel);
    } else if (!onDisk) {
        //: Downloads a local Qwen3 model; %1 is its size
        auto* download = new QPushButton(tr("Download (%1)").arg(downloadSize(variant)), row);
        download->setAutoDefault(false);
        connect(download, &QPushButton::clicked, row,
                [models = &models, variant] { startDetached(fetchLocalModel(*models, variant)); });
        layout->addWidget(download);
    }
    return row;
}
