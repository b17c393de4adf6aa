#include "views/settings/LocalModelRow.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/settings/SettingsForm.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {
using Kind = WhisperModelManager::DownloadState::Kind;

QLabel* badge(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = plainLabel(text, TextStyle::caption2, parent);
    label->setContentsMargins(6, 1, 6, 1);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 7px; }")
                             .arg(color.name())
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue()));
    return label;
}

QLabel* statusLabel(Kind kind, QWidget* parent)
{
    QString text;
    QColor color = emphasisColor(parent, TextEmphasis::secondary);
    switch (kind) {
    //: Status of a local speech model
    case Kind::downloaded: text = LocalModelRow::tr("Downloaded"); color = statusGreen(); break;
    //: Status of a local speech model
    case Kind::downloading: text = LocalModelRow::tr("Downloading"); color = QColor(0x1a, 0x73, 0xe8); break;
    //: Status of a local speech model
    case Kind::failed: text = LocalModelRow::tr("Failed"); color = statusOrange(); break;
    case Kind::notDownloaded:
    //: Status of a local speech model
    case Kind::unknown: text = LocalModelRow::tr("Not downloaded"); break;
    }
    auto* label = plainLabel(text, TextStyle::caption2, parent);
    setTextColor(label, color);
    return label;
}

QWidget* indented(QLayout* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    content->setContentsMargins(28, 0, 0, 0);
    holder->setLayout(content);
    return holder;
}
}

QString LocalModelRow::sizeLabel(LocalWhisperModel model)
{
    switch (model) {
    case LocalWhisperModel::tiny: return QStringLiteral("~75 MB");
    case LocalWhisperModel::base: return QStringLiteral("~150 MB");
    case LocalWhisperModel::small: return QStringLiteral("~470 MB");
    case LocalWhisperModel::medium:
    case LocalWhisperModel::largeV3Turbo: return QStringLiteral("~1.5 GB");
    }
    return {};
}

int LocalModelRow::wholePercent(double fraction)
{
    return int(std::trunc(fraction * 100));
}

LocalModelRow::LocalModelRow(LocalWhisperModel model, bool isSelected, const WhisperModelManager::DownloadState& state,
                             qint64 diskSize, std::optional<QString> installedPath, bool anyDownloading,
                             Actions actions, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("localModelRow"));
    const QColor accent = palette().color(QPalette::Highlight);
    setStyleSheet(isSelected ? QStringLiteral("#localModelRow { background: rgba(%1, %2, %3, 20); border: 1.5px solid "
                                              "rgba(%1, %2, %3, 153); border-radius: 8px; }")
                                   .arg(accent.red())
                                   .arg(accent.green())
                                   .arg(accent.blue())
                             : QStringLiteral("#localModelRow { background: palette(base); border: 1.5px solid "
                                              "transparent; border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* main = new QHBoxLayout;
    main->setSpacing(12);
    auto* select = new QRadioButton(this);
    select->setAutoExclusive(false);
    select->setChecked(isSelected);
    //: Tooltip of a local speech model's select button
    select->setToolTip(isSelected ? tr("Currently selected") : tr("Select this model"));
    connect(select, &QRadioButton::clicked, this, [select, onSelect = actions.select] {
        select->setChecked(true);  // a click never unselects: the stored choice only moves to another row
        onSelect();
    });
    main->addWidget(select, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(plainLabel(displayName(model), TextStyle::headline, this));
    title->addWidget(badge(sizeLabel(model), emphasisColor(this, TextEmphasis::secondary), this));
    if (model == LocalWhisperModel::largeV3Turbo)
        //: Badge of the recommended local speech model
        title->addWidget(badge(tr("Recommended"), accent, this));
    title->addWidget(statusLabel(state.kind, this));
    title->addStretch();
    texts->addLayout(title);
    texts->addWidget(footnoteLabel(detail(model), this));
    main->addLayout(texts, 1);

    switch (state.kind) {
    case Kind::downloading: {
        //: Button that stops a running download of a local speech model
        auto* cancel = new QPushButton(symbolIcon(QStringLiteral("xmark.circle.fill")), tr("Cancel"), this);
        connect(cancel, &QPushButton::clicked, this, [cancel = actions.cancel] { cancel(); });
        main->addWidget(cancel, 0, Qt::AlignTop);
        break;
    }
    case Kind::failed:
    case Kind::notDownloaded:
    case Kind::unknown: {
        //: Button that downloads a local speech model
        auto* download = new QPushButton(symbolIcon(QStringLiteral("arrow.down.circle")), tr("Download"), this);
        download->setEnabled(!anyDownloading);
        connect(download, &QPushButton::clicked, this, [download = actions.download] { download(); });
        main->addWidget(download, 0, Qt::AlignTop);
        break;
    }
    case Kind::downloaded: {
        //: Button that deletes a local speech model from disk
        auto* remove = new QPushButton(symbolIcon(QStringLiteral("trash")), tr("Delete"), this);
        connect(remove, &QPushButton::clicked, this, [remove = actions.remove] { remove(); });
        main->addWidget(remove, 0, Qt::AlignTop);
        break;
    }
    }
    layout->addLayout(main);

    if (state.kind == Kind::downloading) {
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 1000);
        bar->setValue(int(state.progress * 1000));
        bar->setTextVisible(false);
        bar->setMaximumHeight(8);
        block->addWidget(bar);
        auto* line = new QHBoxLayout;
        //: Caption under a local speech model's progress bar
        auto* caption = plainLabel(tr("Downloading from Hugging Face…"), TextStyle::caption2, this);
        setTextColor(caption, emphasisColor(this, TextEmphasis::secondary));
        line->addWidget(caption);
        line->addStretch();
        auto* percent = plainLabel(QStringLiteral("%1%").arg(wholePercent(state.progress)), TextStyle::caption2, this);
        setTextColor(percent, emphasisColor(this, TextEmphasis::secondary));
        line->addWidget(percent);
        block->addLayout(line);
        layout->addWidget(indented(block, this));
    } else if (state.kind == Kind::failed) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(14, 14));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* message = plainLabel(state.message, TextStyle::caption2, this);
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextColor(message, emphasisColor(this, TextEmphasis::secondary));
        line->addWidget(message, 1);
        layout->addWidget(indented(line, this));
    } else if (state.kind == Kind::downloaded && diskSize > 0) {
        auto* line = new QHBoxLayout;
        auto* icon = new QLabel(this);
        icon->setPixmap(symbolIcon(QStringLiteral("internaldrive")).pixmap(12, 12));
        line->addWidget(icon);
        //: Size of a downloaded model; %1 is the size
        auto* size = plainLabel(tr("On disk: %1").arg(formatDiskSize(diskSize)), TextStyle::caption2, this);
        setTextColor(size, emphasisColor(this, TextEmphasis::tertiary));
        line->addWidget(size);
        if (installedPath) {
            //: Opens the model's folder in the file manager
            auto* show = new QPushButton(tr("Show in Files"), this);
            show->setFlat(true);
            show->setFont(styledFont(TextStyle::caption2));
            connect(show, &QPushButton::clicked, this,
                    [path = *installedPath] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
            line->addWidget(show);
        }
        line->addStretch();
        layout->addWidget(indented(line, this));
    }
}
