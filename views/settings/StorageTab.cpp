/*
 * Lists the local speech and notes models that are on disk, with each one's size, a total for both
 * kinds, and a delete button that asks for confirmation first. The constructor builds one row for
 * every model the enums define, whether or not it is downloaded. showModels then re-reads both
 * managers on each of their signals: it recomputes the total, fills the size labels and shows only
 * the rows whose model is downloaded. A confirmed delete goes straight to the owning manager, and
 * that manager's later signals redraw the page. Only one confirmation dialog can be open at a
 * time.
 */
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

namespace {
// "~/…" for a folder in the home folder, the full path for one elsewhere.
QString homeRelative(const QString& path)
{
    // relativeFilePath climbs out of the home folder with ".." when the path lies elsewhere. With
    // home /Users/a, /Users/a/.cache/m gives ".cache/m" and shows as "~/.cache/m", while /opt/m
    // gives "../../opt/m" and is shown in full as /opt/m.
    const QString relative = QDir::home().relativeFilePath(path);
    return relative.startsWith(QStringLiteral("..")) ? path : QStringLiteral("~/") + relative;
}

// Overloaded on each alternative of Model so that the std::visit call in confirmDelete can name
// either kind of model.
QString modelName(LocalWhisperModel model)
{
    return displayName(model);
}

QString modelName(MLXQwenVariant variant)
{
    return displayLabel(variant);
}

// Placeholder shown under a section while none of its rows is visible; it wraps and uses the
// faintest text color.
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

    // The footer names both managers' folders, each shortened with homeRelative.
    auto* total = new FormSection({},
        //: Footer of the storage total; the folders are those of this system
        tr("Local AI models live in your home folder (%1 + %2). They're safe to delete — Mirvel re-downloads on "
           "demand the next time you use that engine.")
            .arg(homeRelative(localModels.downloadsRoot()), homeRelative(whisperModels.modelFolder())));
    auto* totalRow = new QHBoxLayout;
    QLabel* icon = symbolLabel(QStringLiteral("internaldrive"), 18, total);
    totalRow->addWidget(icon);
    //: Label of the storage total
    totalRow->addWidget(plainLabel(tr("Total on disk"), TextStyle::headline, total));
    totalRow->addStretch();
    // Left empty here; showModels writes the formatted total.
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
    // A row exists for every speech model from the start; showModels only toggles its visibility,
    // so a download never adds or removes widgets.
    for (const auto& [model, raw] : StringEnumCases<LocalWhisperModel>::cases)
        m_whisperRows.insert(model, addRow(whisper->rows(), displayName(model), detail(model), model));
    //: Storage settings: no speech models on disk; %1 is the local speech engine
    m_noWhisperModel = emptyRow(tr("No %1 models downloaded yet.").arg(QStringLiteral("Whisper")));
    // Added after the rows, so the placeholder sits below them in the section.
    whisper->rows()->addWidget(m_noWhisperModel);
    column->addWidget(whisper);

    //: Settings section header
    auto* local = new FormSection(tr("Notes models (local · Qwen3)"),
        //: Footer of the Qwen3 models in the storage settings
        tr("Used when the notes engine is a Qwen3 model, or Automatic with no API key stored. Speaker separation "
           "(diarization) needs no model."));
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases)
        m_localRows.insert(variant, addRow(local->rows(), displayLabel(variant),
                                           //: Subtitle of a Qwen3 model in the storage settings
                                           tr("Used by the on-device notes engine and chat-with-meeting."), variant));
    //: Storage settings: no Qwen3 models on disk
    m_noLocalModel = emptyRow(tr("No on-device notes models downloaded yet."));
    local->rows()->addWidget(m_noLocalModel);
    column->addWidget(local);
    column->addStretch();

    // The first call fills the page before any signal arrives. Both managers' statesChanged and
    // diskSizesChanged are connected, since visibility follows the state and the labels follow the
    // sizes.
    showModels();
    connect(&m_whisperModels, &WhisperModelManager::statesChanged, this, &StorageTab::showModels);
    connect(&m_whisperModels, &WhisperModelManager::diskSizesChanged, this, &StorageTab::showModels);
    connect(&m_localModels, &MLXModelManager::statesChanged, this, &StorageTab::showModels);
    connect(&m_localModels, &MLXModelManager::diskSizesChanged, this, &StorageTab::showModels);
}

// Builds one row with a name, a subtitle, an initially empty size label and a delete button, and
// returns the row and its size label so showModels can update them later.
StorageTab::ModelRow StorageTab::addRow(QVBoxLayout* rows, const QString& title, const QString& subtitle, Model model)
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
    auto* size = plainLabel({}, TextStyle::subheadline, row);
    setTextColor(size, emphasisColor(row, TextEmphasis::secondary));
    side->addWidget(size, 0, Qt::AlignRight);
    auto* remove = new QToolButton(row);
    remove->setIcon(symbolIcon(QStringLiteral("trash")));
    remove->setAutoRaise(true);
    //: Accessible name of a model's delete button in the storage settings
    remove->setAccessibleName(tr("Delete"));
    //: Tooltip of a model's delete button in the storage settings
    remove->setToolTip(tr("Remove this model from disk"));
    // The model is captured by value, so each button always targets its own model; the click only
    // opens the confirmation.
    connect(remove, &QToolButton::clicked, this, [this, model] { confirmDelete(model); });
    side->addWidget(remove, 0, Qt::AlignRight);
    layout->addLayout(side);
    rows->addWidget(row);
    return {row, size};
}

void StorageTab::showModels()
{
    // Sums every entry the managers report in diskSizes, not just the visible rows. For example,
    // 500 MB of speech models and 2 GB of notes models give a total of 2.5 GB.
    qint64 total = 0;
    for (qint64 bytes : m_whisperModels.diskSizes())
        total += bytes;
    for (qint64 bytes : m_localModels.diskSizes())
        total += bytes;
    m_total->setText(formatDiskSize(total));

    // A row's own flag, not its visibility: a row shown in a tab that is not
    // on screen yet still counts as hidden.
    bool anyWhisper = false;
    for (auto row = m_whisperRows.cbegin(); row != m_whisperRows.cend(); ++row) {
        const bool onDisk = m_whisperModels.state(row.key()).kind == WhisperModelManager::DownloadState::Kind::downloaded;
        // A model missing from diskSizes shows a size of 0.
        row->size->setText(formatDiskSize(m_whisperModels.diskSizes().value(row.key(), 0)));
        // Only the downloaded kind counts; a model that is still downloading or has failed stays
        // hidden.
        row->row->setVisible(onDisk);
        anyWhisper = anyWhisper || onDisk;
    }
    m_noWhisperModel->setVisible(!anyWhisper);

    bool anyLocal = false;
    for (auto row = m_localRows.cbegin(); row != m_localRows.cend(); ++row) {
        const bool onDisk = m_localModels.state(row.key()).kind == MLXModelManager::DownloadState::Kind::downloaded;
        row->size->setText(formatDiskSize(m_localModels.diskSizes().value(row.key(), 0)));
        row->row->setVisible(onDisk);
        anyLocal = anyLocal || onDisk;
    }
    m_noLocalModel->setVisible(!anyLocal);
}

void StorageTab::confirmDelete(Model model)
{
    // A second delete click while a dialog is open is ignored. The flag is cleared in the finished
    // handler whatever the answer is.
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
    // Plain text, so a model name is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // The box frees itself after closing, so nothing here keeps a pointer to it beyond the
    // finished handler.
    box->setAttribute(Qt::WA_DeleteOnClose);
    //: Confirms deleting a model from disk
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default, so pressing Return does not delete anything.
    box->setDefaultButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove, model] {
        m_deletePending = false;
        // Cancel, Escape or closing the window all end here without deleting.
        if (box->clickedButton() != remove)
            return;
        // The variant alternative decides which manager owns the model. The page is not redrawn
        // here; it waits for that manager's signals.
        if (const auto* variant = std::get_if<MLXQwenVariant>(&model))
            m_localModels.deleteModel(*variant);
        else
            m_whisperModels.deleteModel(std::get<LocalWhisperModel>(model));
    });
    // open() returns at once; the answer is handled only in the finished handler above.
    box->open();
}
