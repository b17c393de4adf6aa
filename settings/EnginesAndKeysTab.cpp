#include "settings/EnginesAndKeysTab.h"

#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "notes/OnDeviceNotesService.h"
#include "notes/TierModels.h"
#include "platform/SystemLanguageModel.h"
#include "settings/AppNotifications.h"
#include "settings/KeyBlock.h"
#include "settings/SettingsForm.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace {
// One cloud tier as a card; a click anywhere on it chooses the tier.
class TierRow : public QFrame {
public:
    TierRow(ModelTier tier, bool isSelected, std::function<void()> onSelect, QWidget* parent)
        : QFrame(parent), m_onSelect(std::move(onSelect))
    {
        setObjectName(QStringLiteral("tierRow"));
        setCursor(Qt::PointingHandCursor);
        const QColor accent = palette().color(QPalette::Highlight);
        setStyleSheet(isSelected ? QStringLiteral("#tierRow { background: rgba(%1, %2, %3, 20); border: 1.5px solid "
                                                  "rgba(%1, %2, %3, 153); border-radius: 8px; }")
                                       .arg(accent.red())
                                       .arg(accent.green())
                                       .arg(accent.blue())
                                 : QStringLiteral("#tierRow { background: palette(base); border: 1.5px solid "
                                                  "transparent; border-radius: 8px; }"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(12);
        auto* indicator = new QRadioButton(this);
        indicator->setAutoExclusive(false);
        indicator->setChecked(isSelected);
        connect(indicator, &QRadioButton::clicked, this, [this] { m_onSelect(); });
        layout->addWidget(indicator, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new QHBoxLayout;
        title->setSpacing(6);
        title->addWidget(plainLabel(displayName(tier), TextStyle::headline, this));
        if (tier == ModelTier::balanced) {
            //: Badge of the default cloud tier
            auto* badge = plainLabel(tr("Default"), TextStyle::caption2, this);
            badge->setContentsMargins(6, 1, 6, 1);
            badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(128, 128, 128, 38); border-radius: 7px; }"));
            title->addWidget(badge);
        }
        title->addStretch();
        texts->addLayout(title);
        texts->addWidget(footnoteLabel(detail(tier), this));
        const TierModels models = tierModels(tier);
        //: The cloud models of a tier; %1 is OpenAI's model, %2 Anthropic's
        auto* modelLine = plainLabel(tr("OpenAI: %1   ·   Anthropic: %2").arg(models.openAI, models.anthropic),
                                     TextStyle::caption2, this);
        setTextColor(modelLine, emphasisColor(this, TextEmphasis::tertiary));
        modelLine->setContentsMargins(0, 2, 0, 0);
        texts->addWidget(modelLine);
        layout->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onSelect();
    }

private:
    std::function<void()> m_onSelect;
};

template <typename E>
QList<OptionRow> optionRows()
{
    QList<OptionRow> rows;
    for (const auto& [value, raw] : StringEnumCases<E>::cases)
        rows.append({displayName(value), detail(value)});
    return rows;
}

bool hasStoredKey(const QString& account)
{
    return !KeyStore::read(account).value_or(QString()).isEmpty();
}
}

QString EnginesAndKeysTab::onDeviceNotice(const QString& storedEngine, const SystemLanguageModel& onDeviceModel)
{
    const std::optional<NotesEngine> engine = fromRawValue<NotesEngine>(storedEngine);
    bool relevant = false;
    if (engine == NotesEngine::appleFoundation)
        relevant = true;
    else if (!engine || engine == NotesEngine::automatic)
        relevant = !hasStoredKey(KeyStore::anthropicAccount) && !hasStoredKey(KeyStore::openAIAccount);
    if (!relevant || onDeviceModel.availability() == SystemLanguageModel::Availability::available)
        return {};
    return onDeviceUnavailableMessage(onDeviceModel);
}

EnginesAndKeysTab::EnginesAndKeysTab(ModelPreferences& prefs, KeyStore& keys, const SystemLanguageModel& onDeviceModel,
                                     QWidget* parent)
    : QWidget(parent), m_prefs(prefs), m_keys(keys), m_onDeviceModel(onDeviceModel)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = nullptr;
    outer->addWidget(makeFormPage(&column));

    //: Settings section header
    auto* engine = new FormSection(tr("Notes & chat engine"),
        //: Footer of the notes engine section
        tr("Where notes, refinement, and chat run. Cloud (Claude / GPT) is highest quality; on-device options keep "
           "everything on your computer."));
    m_engine = new OptionGroup(optionRows<NotesEngine>(), engine);
    engine->rows()->addWidget(m_engine);
    connect(m_engine, &OptionGroup::chosen, this,
            [this](int index) { m_prefs.setNotesEngine(StringEnumCases<NotesEngine>::cases[size_t(index)].first); });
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
    column->addWidget(engine);

    //: Settings section header
    auto* source = new FormSection(tr("Transcription engine"),
        //: Footer of the transcription engine section
        tr("The OpenAI Whisper API costs a little per minute of audio; local Whisper runs on your computer after a "
           "one-time model download."));
    m_source = new OptionGroup(optionRows<TranscriptionSource>(), source);
    source->rows()->addWidget(m_source);
    connect(m_source, &OptionGroup::chosen, this, [this](int index) {
        m_prefs.setTranscriptionSource(StringEnumCases<TranscriptionSource>::cases[size_t(index)].first);
    });
    column->addWidget(source);

    //: Settings section header
    auto* tiers = new FormSection(tr("Cloud quality tier"),
        //: Footer of the cloud tier section
        tr("Applies when notes/chat use a cloud API key. Ignored by the on-device engine. Whisper transcription always "
           "uses the fixed `whisper-1` model."));
    auto* tierHolder = new QWidget(tiers);
    m_tiers = new QVBoxLayout(tierHolder);
    m_tiers->setContentsMargins(0, 0, 0, 0);
    m_tiers->setSpacing(8);
    tiers->rows()->addWidget(tierHolder);
    column->addWidget(tiers);

    //: Settings section header
    auto* openAI = new FormSection(tr("OpenAI API key"),
        //: Footer of the OpenAI key section
        tr("Used for transcription via the Whisper API, and as a fallback chat provider if no Anthropic key is set. "
           "Stored in your system keyring."));
    m_openAI = new KeyBlock(m_keys, KeyStore::openAIAccount, QStringLiteral("sk-…"), openAI);
    openAI->rows()->addWidget(m_openAI);
    column->addWidget(openAI);

    //: Settings section header
    auto* anthropic = new FormSection(tr("Anthropic API key"),
        //: Footer of the Anthropic key section
        tr("Used for chat-with-meeting via Claude. Preferred when set. Stored in your system keyring."));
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
    connect(tour, &QPushButton::clicked, this, [] { emit AppNotifications::instance().showOnboarding(); });
    setup->rows()->addWidget(tour, 0, Qt::AlignLeft);
    column->addWidget(setup);
    column->addStretch();

    showStoredValues();
    connect(&m_prefs, &ModelPreferences::changed, this, &EnginesAndKeysTab::showStoredValues);
    connect(&m_keys, &KeyStore::hasOpenAIChanged, this, &EnginesAndKeysTab::showStoredValues);
    connect(&m_keys, &KeyStore::hasAnthropicChanged, this, &EnginesAndKeysTab::showStoredValues);
}

void EnginesAndKeysTab::showStoredValues()
{
    m_engine->setSelected(int(m_prefs.notesEngine()));
    const QString notice = onDeviceNotice(m_prefs.rawNotesEngine(), m_onDeviceModel);
    m_noticeText->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    m_source->setSelected(int(m_prefs.transcriptionSource()));

    clearLayout(m_tiers);
    const ModelTier selected = m_prefs.modelTier();
    for (const auto& [tier, raw] : StringEnumCases<ModelTier>::cases)
        m_tiers->addWidget(new TierRow(tier, tier == selected, [this, tier] { m_prefs.setModelTier(tier); }, this));
}
