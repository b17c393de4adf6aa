#include "views/settings/StorageTab.h"

#include "languagemodels/MLXModelManager.h"
#include "transcription/WhisperModelManager.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/settings/SettingsForm.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {
QWidget* modelRow(const QString& title, const QString& subtitle, qint64 bytes, std::function<void()> onDelete)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plainLabel(title, TextStyle::body, row);
    QFont font = name->font();
    font.setWeight(QFont::Medium);
    name->setFont(font);
    texts->addWidget(name);
    texts->addWidget(footnoteLabel(subtitle, row));
    layout->addLayout(texts, 1);
    auto* side = new QVBoxLayout;
    side->setSpacing(4);
    auto* size = plainLabel(formatDiskSize(bytes), TextStyle::subheadline, row);
    setTextColor(size, emphasisColor(row, TextEmphasis::secondary));
    side->addWidget(size, 0, Qt::AlignRight);
    auto* remove = new QToolButton(row);
    remove->setIcon(symbolIcon(QStringLiteral("trash")));
    remove->setAutoRaise(true);
    //: Accessible name of a model's delete button in the storage settings
    remove->setAccessibleName(QObject::tr("Delete"));
    //: Tooltip of a model's delete button in the storage settings
    remove->setToolTip(QObject::tr("Remove this model from disk"));
    QObject::connect(remove, &QToolButton::clicked, row, [onDelete = std::move(onDelete)] { onDelete(); });
    side->addWidget(remove, 0, Qt::AlignRight);
    layout->addLayout(side);
    return row;
}

// "~/…" for a folder in the home folder, the full path for one elsewhere.
QString homeRelative(const QString& path)
{
    const QString relative = QDir::home().relativeFilePath(path);
    return relative.startsWith(QStringLiteral("..")) ? path : QStringLiteral("~/") + relative;
}

QString modelName(LocalWhisperModel model)
{
    return displayName(model);
}

QString modelName(MLXQwenVariant variant)
{
    return displayLabel(variant);
}

QLabel* emptyRow(const QString& text)
{
    auto* label = plainLabel(text, TextStyle::caption);
    label->setWordWrap(true);
    label->setContentsMargins(0, 4, 0, 4);
    setTextColor(label, emphasisColor(label, TextEmphasis::tertiary));
    return label;
}
}

StorageTab::StorageTab(WhisperModelManager& whisperModels, MLXModelManager& localModels, QWidget* parent)
    : QWidget(parent), m_whisperModels(whisperModels), m_localModels(localModels)
{
    QVBoxLayout* column = makeFormPage(this);

    auto* total = new FormSection({},
        //: Footer of the storage total; the folders are those of this system
        tr("Local AI models live in your home folder (%1 + %2). They're safe to delete — Mirvel re-downloads on "
           "demand the next time you use that engine.")
            .arg(homeRelative(localModels.downloadsRoot()), homeRelative(whisperModels.modelFolder())));
    auto* totalRow = new QHBoxLayout;
    auto* icon = new QLabel(total);
    icon->setPixmap(symbolIcon(QStringLiteral("internaldrive")).pixmap(18, 18));
    totalRow->addWidget(icon);
    //: Label of the storage total
    totalRow->addWidget(plainLabel(tr("Total on disk"), TextStyle::headline, total));
    totalRow->addStretch();
    m_total = plainLabel({}, TextStyle::title3, total);
    setTextColor(m_total, emphasisColor(total, TextEmphasis::secondary));
    totalRow->addWidget(m_total);
    total->rows()->addLayout(totalRow);
    column->addWidget(total);

    //: Settings section header; %1 is the local speech engine
    auto* whisper = new FormSection(tr("Transcription models (%1)").arg(QStringLiteral("Whisper")),
        //: Footer of the speech models in the storage settings
        tr("Used when the transcription source is set to Local. Downloads on first use; you pick which size in "
           "Settings → Transcription."));
    m_whisperRows = whisper->rows();
    column->addWidget(whisper);

    //: Settings section header
    auto* local = new FormSection(tr("Notes models (local · Qwen3)"),
        //: Footer of the Qwen3 models in the storage settings
        tr("Used when the notes engine is a Qwen3 model, or Automatic with no API key stored. Speaker separation "
           "(diarization) needs no model."));
    m_localRows = local->rows();
    column->addWidget(local);
    column->addStretch();

    showModels();
    connect(&m_whisperModels, &WhisperModelManager::statesChanged, this, &StorageTab::showModels);
    connect(&m_whisperModels, &WhisperModelManager::diskSizesChanged, this, &StorageTab::showModels);
    connect(&m_localModels, &MLXModelManager::statesChanged, this, &StorageTab::showModels);
    connect(&m_localModels, &MLXModelManager::diskSizesChanged, this, &StorageTab::showModels);
}

void StorageTab::showModels()
{
    qint64 total = 0;
    for (qint64 bytes : m_whisperModels.diskSizes())
        total += bytes;
    for (qint64 bytes : m_localModels.diskSizes())
        total += bytes;
    m_total->setText(formatDiskSize(total));

    // A row just added to a shown tab counts as hidden until the next event
    // loop pass, so the layout cannot tell whether any row was added.
    clearLayout(m_whisperRows);
    bool anyWhisper = false;
    for (const auto& [model, raw] : StringEnumCases<LocalWhisperModel>::cases) {
        if (m_whisperModels.state(model).kind != WhisperModelManager::DownloadState::Kind::downloaded)
            continue;
        m_whisperRows->addWidget(modelRow(displayName(model), detail(model), m_whisperModels.diskSizes().value(model, 0),
                                          [this, model] { confirmDelete(model); }));
        anyWhisper = true;
    }
    if (!anyWhisper)
        //: Storage settings: no speech models on disk; %1 is the local speech engine
        m_whisperRows->addWidget(emptyRow(tr("No %1 models downloaded yet.").arg(QStringLiteral("Whisper"))));

    clearLayout(m_localRows);
    bool anyLocal = false;
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases) {
        if (m_localModels.state(variant).kind != MLXModelManager::DownloadState::Kind::downloaded)
            continue;
        anyLocal = true;
        m_localRows->addWidget(modelRow(displayLabel(variant),
                                        //: Subtitle of a Qwen3 model in the storage settings
                                        tr("Used by the on-device notes engine and chat-with-meeting."),
                                        m_localModels.diskSizes().value(variant, 0),
                                        [this, variant] { confirmDelete(variant); }));
    }
    if (!anyLocal)
        //: Storage settings: no Qwen3 models on disk
        m_localRows->addWidget(emptyRow(tr("No on-device notes models downloaded yet.")));
}

void StorageTab::confirmDelete(std::variant<LocalWhisperModel, MLXQwenVariant> model)
{
    if (m_deletePending)
        return;
    m_deletePending = true;
    auto* box = new QMessageBox(QMessageBox::Warning,
                                //: Title of the model deletion question
                                tr("Delete this model?"),
                                //: Model deletion question; %1 is the model's name
                                tr("%1 will be removed from disk. The next time you use this engine, Mirvel will "
                                   "re-download it.")
                                    .arg(std::visit([](auto chosen) { return modelName(chosen); }, model)),
                                QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    //: Confirms deleting a model from disk
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove, model] {
        m_deletePending = false;
        if (box->clickedButton() != remove)
            return;
        if (const auto* variant = std::get_if<MLXQwenVariant>(&model))
            m_localModels.deleteModel(*variant);
        else
            m_whisperModels.deleteModel(std::get<LocalWhisperModel>(model));
    });
    box->open();
}
