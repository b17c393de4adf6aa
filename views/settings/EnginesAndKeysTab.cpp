#include "views/settings/EnginesAndKeysTab.h"

#include "languagemodels/NotesEngineSelection.h"
#include "languagemodels/TierModels.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "platform/SystemLanguageModel.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/settings/EnumOptions.h"
#include "views/settings/KeyBlock.h"
#include "views/settings/MLXVariantRow.h"
#include "views/settings/SelectableCard.h"
#include "views/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {
// One cloud tier as a card; a click anywhere on it chooses the tier.
SelectableCard* tierCard(ModelTier tier, std::function<void()> onSelect, QWidget* parent)
{
    auto* card = new SelectableCard(false, std::move(onSelect), parent);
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

bool hasStoredKey(const KeyStore& keys, const QString& account)
{
    return !keys.read(account).value_or(QString()).isEmpty();
}
}

QString EnginesAndKeysTab::onDeviceNotice(NotesEngine chosenEngine, const KeyStore& keys,
                                          const SystemLanguageModel& onDeviceModel, MLXModelManager& localModels)
{
    if (chosenEngine != NotesEngine::automatic)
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
    column->addWidget(makeEngineSection());
    column->addWidget(makeSourceSection());
    column->addWidget(makeTierSection());
    column->addWidget(makeKeySection(m_openAI, KeyStore::openAIAccount, QStringLiteral("sk-…"),
        //: Settings section header
        tr("OpenAI API key"),
        //: Footer of the OpenAI key section
        tr("Used for transcription via the Whisper API, and for notes and chat when no Anthropic key is set. "
           "Stored in your system keyring.")));
    column->addWidget(makeKeySection(m_anthropic, KeyStore::anthropicAccount, QStringLiteral("sk-ant-…"),
        //: Settings section header
        tr("Anthropic API key"),
        //: Footer of the Anthropic key section
        tr("Used for notes, refinement and chat via Claude; preferred over the OpenAI key when both are set. "
           "Stored in your system keyring.")));
    column->addWidget(makeSetupSection());
    column->addStretch();

    showStoredValues();
    connect(&m_prefs, &ModelPreferences::changed, this, &EnginesAndKeysTab::showStoredValues);
    connect(&m_keys, &KeyStore::hasOpenAIChanged, this, &EnginesAndKeysTab::showNotice);
    connect(&m_keys, &KeyStore::hasAnthropicChanged, this, &EnginesAndKeysTab::showNotice);
    connect(&m_localModels, &MLXModelManager::statesChanged, this, &EnginesAndKeysTab::localModelsChanged);
}

FormSection* EnginesAndKeysTab::makeEngineSection()
{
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
    m_localRow = new MLXVariantRow(m_localModels, automaticLocalModel(m_localModels), engine);
    engine->rows()->addSpacing(4);
    engine->rows()->addWidget(m_localRow);
    return engine;
}

FormSection* EnginesAndKeysTab::makeSourceSection()
{
    //: Settings section header
    auto* source = new FormSection(tr("Transcription engine"),
        //: Footer of the transcription engine section
        tr("The OpenAI Whisper API costs a little per minute of audio; local Whisper runs on your computer after a "
           "one-time model download."));
    m_source = addEnumOptions<TranscriptionSource>(source,
                                                   [this](TranscriptionSource value) { m_prefs.setTranscriptionSource(value); });
    return source;
}

FormSection* EnginesAndKeysTab::makeTierSection()
{
    //: Settings section header
    auto* tiers = new FormSection(tr("Cloud quality tier"),
        //: Footer of the cloud tier section
        tr("Applies when notes/chat use a cloud API key. Ignored by the on-device engine. Whisper transcription always "
           "uses the fixed whisper-1 model."));
    auto* tierHolder = new QWidget(tiers);
    auto* tierCards = new QVBoxLayout(tierHolder);
    tierCards->setContentsMargins(0, 0, 0, 0);
    tierCards->setSpacing(8);
    for (const auto& [tier, raw] : StringEnumCases<ModelTier>::cases) {
        SelectableCard* card = tierCard(tier, [this, tier] { m_prefs.setModelTier(tier); }, tierHolder);
        tierCards->addWidget(card);
        m_tiers.append(card);
    }
    tiers->rows()->addWidget(tierHolder);
    return tiers;
}
FormSection* EnginesAndKeysTab::makeKeySection(KeyBlock*& block, const QString& account, const QString& placeholder,
                                               const QString& header, const QString& footer)
{
    auto* section = new FormSection(header, footer);
    block = new KeyBlock(m_keys, account, placeholder, section);
    section->rows()->addWidget(block);
    return section;
}

FormSection* EnginesAndKeysTab::makeSetupSection()
{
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
    return setup;
}

void EnginesAndKeysTab::showStoredValues()
{
    m_engine->setSelected(int(m_prefs.notesEngine()));
    m_source->setSelected(int(m_prefs.transcriptionSource()));
    const ModelTier selected = m_prefs.modelTier();
    for (qsizetype i = 0; i < m_tiers.size(); ++i)
        m_tiers[i]->setSelected(StringEnumCases<ModelTier>::cases[std::size_t(i)].first == selected);
    showNotice();
}

void EnginesAndKeysTab::localModelsChanged()
{
    // A download's progress is its row's alone.
    if (MLXVariantRow::stateKinds(m_localModels) != m_shownLocalKinds)
        showNotice();
}

void EnginesAndKeysTab::showNotice()
{
    const NotesEngine engine = m_prefs.notesEngine();
    if (engine != m_rowHeldFor)
        m_rowHeldFor.reset();
    const QString notice = onDeviceNotice(engine, m_keys, m_onDeviceModel, m_localModels);
    const std::optional<MLXQwenVariant> variant = localModelToShow(engine, notice);
    if (variant)
        m_localRow->setVariant(*variant);
    m_localRow->setVisible(variant.has_value());
    // A download the notice offered ends with the notice gone: its row stays,
    // saying the model is there, and so does the notice's room, so that nothing
    // below moves under the pointer.
    const bool keepRoom = notice.isEmpty() && m_rowHeldFor.has_value() && !m_noticeText->text().isEmpty();
    QSizePolicy policy = m_notice->sizePolicy();
    policy.setRetainSizeWhenHidden(keepRoom);
    m_notice->setSizePolicy(policy);
    if (!keepRoom)
        m_noticeText->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    // Probing the folders above may have published new states, which came back here.
    m_shownLocalKinds = MLXVariantRow::stateKinds(m_localModels);
}

std::optional<MLXQwenVariant> EnginesAndKeysTab::localModelToShow(NotesEngine engine, const QString& notice)
{
    if (engine == NotesEngine::mlxQwen3_4B)
        return MLXQwenVariant::qwen3_4B;
    if (engine == NotesEngine::mlxQwen3_8B)
        return MLXQwenVariant::qwen3_8B;
    if (m_rowHeldFor)
        return m_localRow->variant();
    using Kind = MLXModelManager::DownloadState::Kind;
    const Kind smallest = m_localModels.state(MLXQwenVariant::qwen3_4B).kind;
    if (notice.isEmpty() && smallest != Kind::downloading && smallest != Kind::failed)
        return std::nullopt;
    // Another engine with nothing to fall back on: the notice's download, the
    // model it would take first. Once its download runs, the row stays until
    // the engine choice changes.
    const MLXQwenVariant variant = automaticLocalModel(m_localModels);
    if (m_localModels.state(variant).kind == Kind::downloading)
        m_rowHeldFor = engine;
    return variant;
}
