#include "views/settings/LocalModelRow.h"

#include "platform/desktop/FileManager.h"
#include "views/common/AccentPieces.h"
#include "views/common/FolderNotice.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/common/WholePercent.h"
#include "views/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>


namespace {
using Kind = WhisperModelManager::DownloadState::Kind;

std::pair<QString, QColor> statusText(Kind kind, const QWidget* row)
{
    switch (kind) {
    //: Status of a local speech model
    case Kind::downloaded: return {LocalModelRow::tr("Downloaded"), statusGreen()};
    //: Status of a local speech model
    case Kind::downloading: return {LocalModelRow::tr("Downloading"), QColor(0x1a, 0x73, 0xe8)};
    //: Status of a local speech model
    case Kind::failed: return {LocalModelRow::tr("Failed"), statusOrange()};
    case Kind::notDownloaded:
    case Kind::unknown: break;
    }
    //: Status of a local speech model
    return {LocalModelRow::tr("Not downloaded"), emphasisColor(row, TextEmphasis::secondary)};
}

// A page of the card's last line, its content indented under the texts, at the top.
QWidget* indentedPage(QLayout* content, QStackedWidget* line)
{
    auto* page = new QWidget(line);
    content->setContentsMargins(28, 0, 0, 0);
    content->setAlignment(Qt::AlignTop);
    page->setLayout(content);
    line->addWidget(page);
    return page;
}

QLabel* secondaryCaption(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, TextStyle::caption2, parent);
    setTextColor(label, emphasisColor(parent, TextEmphasis::secondary));
    return label;
}

QString sourceCaption(const QString& host)
{
    //: Caption under a local speech model's progress bar; %1 is the host it comes from, such as "huggingface.co"
    return LocalModelRow::tr("Downloading from %1…").arg(host);
}

QPushButton* actionButton(const QString& symbol, const QString& text, const std::function<void()>& action,
                          QStackedWidget* stack)
{
    auto* button = new QPushButton(symbolIcon(symbol), text, stack);
    QObject::connect(button, &QPushButton::clicked, stack, [action] { action(); });
    stack->addWidget(button);
    return button;
}
}

LocalModelRow::LocalModelRow(LocalWhisperModel model, const Inputs& inputs, Actions actions, QWidget* parent)
    : QFrame(parent), m_model(model), m_inputs(inputs)
{
    setObjectName(QStringLiteral("localModelRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addLayout(makeMainLine(actions));
    layout->addWidget(makeLastLine(inputs.hubHost));
    showSelection();
    showState();
}

QHBoxLayout* LocalModelRow::makeMainLine(const Actions& actions)
{
    auto* main = new QHBoxLayout;
    main->setSpacing(12);
    m_select = new QRadioButton(this);
    m_select->setAutoExclusive(false);
    connect(m_select, &QRadioButton::clicked, this, [this, onSelect = actions.select] {
        m_select->setChecked(true);  // a click never unselects: the stored choice only moves to another row
        onSelect();
    });
    main->addWidget(m_select, 0, Qt::AlignTop);
    main->addLayout(makeTexts(), 1);
    main->addWidget(makeActionButtons(actions), 0, Qt::AlignTop);
    return main;
}

QVBoxLayout* LocalModelRow::makeTexts()
{
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(plainLabel(displayName(m_model), TextStyle::headline, this));
    title->addWidget(badge(downloadSize(m_model), emphasisColor(this, TextEmphasis::secondary), this));
    if (m_model == LocalWhisperModel::largeV3Turbo)
        //: Badge of the recommended local speech model
        title->addWidget(badge(tr("Recommended"), palette().color(QPalette::Highlight), this));
    m_status = plainLabel({}, TextStyle::caption2, this);
    title->addWidget(m_status);
    title->addStretch();
    texts->addLayout(title);
    texts->addWidget(footnoteLabel(detail(m_model), this));
    return texts;
}

QStackedWidget* LocalModelRow::makeActionButtons(const Actions& actions)
{
    // One place for the three buttons, as wide as the widest, so the texts
    // beside them never rewrap when one replaces another.
    m_action = new QStackedWidget(this);
    //: Button that downloads a local speech model
    m_download = actionButton(QStringLiteral("arrow.down.circle"), tr("Download"), actions.download, m_action);
    //: Button that stops a running download of a local speech model
    m_cancel = actionButton(QStringLiteral("xmark.circle.fill"), tr("Cancel"), actions.cancel, m_action);
    //: Button that deletes a local speech model from disk
    m_remove = actionButton(QStringLiteral("trash"), tr("Delete"), actions.remove, m_action);
    m_action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return m_action;
}

QStackedWidget* LocalModelRow::makeLastLine(const QString& hubHost)
{
    // The last line: the progress, the failure, the size on disk or nothing,
    // always as tall as the tallest of them.
    m_lastLine = new QStackedWidget(this);
    auto* nothing = new QHBoxLayout;
    m_nothing = indentedPage(nothing, m_lastLine);
    makeProgressPage(hubHost);
    makeFailurePage();
    makeOnDiskPage();
    // The failure's wrapping text would otherwise size the line by the page shown.
    m_lastLine->setMinimumHeight(m_lastLine->sizeHint().height());
    return m_lastLine;
}

void LocalModelRow::makeProgressPage(const QString& hubHost)
{
    auto* progress = new QVBoxLayout;
    progress->setSpacing(4);
    m_progress = indentedPage(progress, m_lastLine);
    m_bar = new QProgressBar(m_progress);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    progress->addWidget(m_bar);
    auto* caption = new QHBoxLayout;
    // Filled in, so the line is measured with its texts.
    m_source = secondaryCaption(sourceCaption(hubHost), m_progress);
    caption->addWidget(m_source);
    caption->addStretch();
    m_percent = secondaryCaption(QStringLiteral("0%"), m_progress);
    caption->addWidget(m_percent);
    progress->addLayout(caption);
}

void LocalModelRow::makeFailurePage()
{
    auto* failure = new QHBoxLayout;
    failure->setSpacing(6);
    m_failure = indentedPage(failure, m_lastLine);
    auto* warning = new QLabel(m_failure);
    warning->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(14, 14));
    failure->addWidget(warning, 0, Qt::AlignTop);
    m_failureMessage = secondaryCaption({}, m_failure);
    m_failureMessage->setWordWrap(true);
    m_failureMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failure->addWidget(m_failureMessage, 1);
}

void LocalModelRow::makeOnDiskPage()
{
    auto* onDisk = new QHBoxLayout;
    m_onDisk = indentedPage(onDisk, m_lastLine);
    auto* drive = new QLabel(m_onDisk);
    drive->setPixmap(symbolIcon(QStringLiteral("internaldrive")).pixmap(12, 12));
    onDisk->addWidget(drive);
    m_size = plainLabel({}, TextStyle::caption2, m_onDisk);
    setTextColor(m_size, emphasisColor(this, TextEmphasis::tertiary));
    onDisk->addWidget(m_size);
    //: Opens the model's folder in the file manager
    m_showInFiles = new QPushButton(tr("Show in Files"), m_onDisk);
    m_showInFiles->setFont(styledFont(TextStyle::caption2));
    // A link in the line's text, no taller than it.
    m_showInFiles->setCursor(Qt::PointingHandCursor);
    m_showInFiles->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; color: palette(link); }"
                                                "QPushButton:hover { text-decoration: underline; }"));
    connect(m_showInFiles, &QPushButton::clicked, this, &LocalModelRow::showInFiles);
    onDisk->addWidget(m_showInFiles);
    onDisk->addStretch();
}

void LocalModelRow::setInputs(const Inputs& inputs)
{
    const bool selectionChanged = inputs.isSelected != m_inputs.isSelected;
    m_inputs = inputs;
    if (selectionChanged)
        showSelection();
    showState();
}

void LocalModelRow::showSelection()
{
    setStyleSheet(m_inputs.isSelected ? chosenCardStyle(QStringLiteral("localModelRow"), palette().color(QPalette::Highlight))
                                      : QStringLiteral("#localModelRow { background: palette(base); border: 1.5px solid "
                                                       "transparent; border-radius: 8px; }"));
    m_select->setChecked(m_inputs.isSelected);
    //: Tooltip of a local speech model's select button
    m_select->setToolTip(m_inputs.isSelected ? tr("Currently selected") : tr("Select this model"));
}

void LocalModelRow::showState()
{
    const WhisperModelManager::DownloadState& state = m_inputs.state;
    const auto [status, color] = statusText(state.kind, this);
    m_status->setText(status);
    setTextColor(m_status, color);

    switch (state.kind) {
    case Kind::downloading:
        m_action->setCurrentWidget(m_cancel);
        m_bar->setValue(int(state.progress * 1000));
        m_source->setText(sourceCaption(m_inputs.hubHost));
        m_percent->setText(QStringLiteral("%1%").arg(wholePercent(state.progress)));
        m_lastLine->setCurrentWidget(m_progress);
        break;
    case Kind::failed:
        m_action->setCurrentWidget(m_download);
        m_failureMessage->setText(state.message);
        m_lastLine->setCurrentWidget(m_failure);
        break;
    case Kind::notDownloaded:
    case Kind::unknown:
        m_action->setCurrentWidget(m_download);
        m_lastLine->setCurrentWidget(m_nothing);
        break;
    case Kind::downloaded:
        m_action->setCurrentWidget(m_remove);
        //: Size of a downloaded model; %1 is the size
        m_size->setText(tr("On disk: %1").arg(formatDiskSize(m_inputs.diskSize)));
        m_showInFiles->setVisible(m_inputs.installedPath.has_value());
        m_lastLine->setCurrentWidget(m_inputs.diskSize > 0 ? m_onDisk : m_nothing);
        break;
    }
    m_download->setEnabled(!m_inputs.anyDownloading);
}

void LocalModelRow::showInFiles()
{
    if (!m_inputs.installedPath)
        return;
    const QString folder = *m_inputs.installedPath;
    showFileInFileManager(folder, folder, [row = QPointer<LocalModelRow>(this), folder] {
        if (LocalModelRow* current = row.data())
            current->showFolderNotice(folder);
    });
}

void LocalModelRow::showFolderNotice(const QString& folder)
{
    delete m_folderNotice;
    m_folderNotice = openFolderNotice(
        //: Notice shown when no file manager can show a local model's files
        this, tr("No file manager is set up on this computer to show the model's files."), folder);
}
