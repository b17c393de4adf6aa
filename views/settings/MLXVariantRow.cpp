#include "views/settings/MLXVariantRow.h"

#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/common/WholePercent.h"
#include "views/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>


namespace {
using Kind = MLXModelManager::DownloadState::Kind;

// The manager's state tells how the download went; the folder and any error end here.
QCoro::Task<> fetch(MLXModelManager& models, MLXQwenVariant variant)
{
    try {
        co_await models.download(variant);
    } catch (...) {
    }
}

QString downloadTitle(MLXQwenVariant variant)
{
    //: Downloads a local Qwen3 model; %1 is its size
    return MLXVariantRow::tr("Download (%1)").arg(downloadSize(variant));
}

QString cancelTitle()
{
    //: Stops the running download of a local Qwen3 model
    return MLXVariantRow::tr("Cancel");
}

QSizePolicy keepingItsPlace(QSizePolicy policy)
{
    policy.setRetainSizeWhenHidden(true);
    return policy;
}
}

QString MLXVariantRow::statusLine(MLXQwenVariant variant, const MLXModelManager::DownloadState& state,
                                  bool isAlreadyDownloaded)
{
    switch (state.kind) {
    case Kind::downloading:
        //: Status of a local Qwen3 model; %1 is the whole percent
        return tr("Downloading… %1%").arg(wholePercent(state.progress));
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

QList<MLXModelManager::DownloadState::Kind> MLXVariantRow::stateKinds(const MLXModelManager& models)
{
    QList<Kind> kinds;
    for (const auto& [variant, raw] : StringEnumCases<MLXQwenVariant>::cases)
        kinds.append(models.state(variant).kind);
    return kinds;
}

MLXVariantRow::MLXVariantRow(MLXModelManager& models, MLXQwenVariant variant, QWidget* parent)
    : QFrame(parent), m_models(models), m_variant(variant)
{
    setObjectName(QStringLiteral("localModelRow"));
    setStyleSheet(QStringLiteral("#localModelRow { background: palette(base); border-radius: 8px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    m_symbol = new QLabel(this);
    layout->addWidget(m_symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = plainLabel({}, TextStyle::subheadline, this);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    texts->addWidget(m_name);
    m_status = footnoteLabel({}, this);
    texts->addWidget(m_status);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(200);
    m_bar->setMaximumWidth(320);
    m_bar->setMaximumHeight(8);
    m_bar->setSizePolicy(keepingItsPlace(m_bar->sizePolicy()));
    // Aligned, the bar's narrower width does not narrow the column and move the texts.
    texts->addWidget(m_bar, 0, Qt::AlignLeft);
    layout->addLayout(texts, 1);
    m_button = new QPushButton(this);
    m_button->setAutoDefault(false);
    m_button->setSizePolicy(keepingItsPlace(m_button->sizePolicy()));
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_models.state(m_variant).kind == Kind::downloading)
            m_models.cancelDownload(m_variant);
        else
            startDetached(fetch(m_models, m_variant));
    });
    layout->addWidget(m_button);
    connect(&m_models, &MLXModelManager::statesChanged, this, &MLXVariantRow::showState);
    setVariant(variant);
}

void MLXVariantRow::setVariant(MLXQwenVariant variant)
{
    m_variant = variant;
    m_name->setText(displayLabel(variant));
    // As wide as its wider title, so the texts beside it never rewrap when it changes.
    m_button->setText(downloadTitle(variant));
    const int downloadWidth = m_button->sizeHint().width();
    m_button->setText(cancelTitle());
    m_button->setMinimumWidth(std::max(downloadWidth, m_button->sizeHint().width()));
    m_shownOnDisk.reset();
    showState();
}

void MLXVariantRow::showState()
{
    const MLXModelManager::DownloadState state = m_models.state(m_variant);
    const bool downloading = state.kind == Kind::downloading;
    // A running download is not on disk; only a settled state is worth a look at the folders.
    const bool onDisk = !downloading && m_models.isDownloaded(m_variant);
    if (m_shownOnDisk != onDisk) {
        m_symbol->setPixmap((onDisk ? bundledSymbolIcon(QStringLiteral("checkmark.circle.fill"))
                                    : symbolIcon(QStringLiteral("arrow.down.circle")))
                                .pixmap(24, 24));
        m_shownOnDisk = onDisk;
    }
    m_status->setText(statusLine(m_variant, state, onDisk));
    m_bar->setVisible(downloading);
    m_bar->setValue(int(state.progress * 1000));
    m_button->setText(downloading ? cancelTitle() : downloadTitle(m_variant));
    m_button->setVisible(!onDisk);
}
