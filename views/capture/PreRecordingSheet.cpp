/*
 * Builds the fixed-width, window-modal sheet shown before a recording starts. It holds the meeting
 * title, the audio source, the screen-video toggle, the display choice and the save-as-default
 * box. The three choices start from the stored preferences and live in member fields while the
 * sheet is open; start() hands them to the owner's start action and writes them back only when
 * saving as default is checked. Cancel, Escape and the window's close button all call the owner's
 * cancel action and never close the sheet themselves. Displays are listed once, in the background,
 * on the first show. refreshDisplayContent then rebuilds the display block from the loading, note,
 * error or list state, and every refresh refits the sheet's height to its fixed width.
 */
#include "views/capture/PreRecordingSheet.h"

#include "capture/ScreenChoice.h"
#include "platform/Background.h"
#include "library/ModelPreferences.h"
#include "platform/media/Displays.h"
#include "platform/media/MediaError.h"
#include "views/common/SymbolIcon.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The sheet's fixed width; fitHeight and indented both derive sizes from it, together with the
// padding and the detail indent.
constexpr int sheetWidth = 460;
constexpr int sheetPadding = 24;
constexpr int detailIndent = 22;

// A smaller, wrapped, dimmed label at 85 % of the inherited point size, used for every secondary
// line of the sheet.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A block heading: a symbol beside bold text.
QWidget* heading(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* icon = symbolLabel(symbol, 16, row);
    auto* label = new QLabel(text, row);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addStretch();
    return row;
}

// The symbol drawn in white, for the red prominent button.
QIcon whiteSymbol(const QString& symbol)
{
    // The icon is rendered at 32 by 32, and SourceIn paints only over pixels the icon already
    // covers, so its shape stays and only its colour turns white.
    QPixmap pixmap = bundledSymbolIcon(symbol).pixmap(32, 32);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Qt::white);
    painter.end();
    return QIcon(pixmap);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A detail under a block, indented; a wrapped label is given the width it has
// in the fixed-width sheet, or it is sized for one line and clips the rest.
QWidget* indented(QLabel* content, QWidget* parent)
{
    // With the sheet's numbers, 460 - 2 × 24 - 22 = 390 pixels: the room left after the padding on
    // both sides and the indent.
    content->setMinimumWidth(sheetWidth - 2 * sheetPadding - detailIndent);
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(detailIndent, 0, 0, 0);
    layout->addWidget(content);
    return box;
}

// The screen's model name where a screen shows that monitor, else "Display".
QString screenName(const QString& monitorName)
{
    // Matches the monitor name against each screen's name. A screen without a model name reports
    // its own name, and no match gives the fixed word.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == monitorName)
            return screen->model().isEmpty() ? screen->name() : screen->model();
    }
    return QStringLiteral("Display");
}
}

// The three choice fields are seeded from the stored preferences and change only inside the sheet;
// start() alone writes preferences back.
PreRecordingSheet::PreRecordingSheet(ModelPreferences& preferences, StartAction onStart, CancelAction onCancel,
                                     QWidget* parent)
    : QDialog(parent),
      m_preferences(preferences),
      m_onStart(std::move(onStart)),
      m_onCancel(std::move(onCancel)),
      m_audioSource(preferences.audioSource()),
      m_displayChoice(preferences.recordDisplayChoice()),
      m_recordScreen(preferences.recordScreen())
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    layout->setSpacing(18);
    // The make functions create the widgets the refresh functions read (m_audioDetail,
    // m_screenDetail, m_displayContent, m_titleField), so every block is built before any refresh
    // runs.
    layout->addWidget(makeHeader());
    layout->addWidget(makeConsentNotice());
    layout->addWidget(divider(this));
    layout->addWidget(makeTitleBlock());
    layout->addWidget(divider(this));
    layout->addWidget(makeAudioBlock());
    layout->addWidget(divider(this));
    layout->addWidget(makeScreenBlock());
    // The display block and the divider above it share one container, so refreshScreenBlock can
    // hide both together when screen video is off.
    m_displaySection = new QWidget(this);
    auto* displayLayout = new QVBoxLayout(m_displaySection);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    displayLayout->setSpacing(18);
    displayLayout->addWidget(divider(m_displaySection));
    displayLayout->addWidget(makeDisplayBlock());
    layout->addWidget(m_displaySection);
    layout->addWidget(divider(this));
    layout->addWidget(makeFooter());
    // The three refreshes fill in the detail texts and the display block for the starting choices,
    // and each one refits the height.
    refreshAudioDetail();
    refreshScreenBlock();
    refreshDisplayContent();
    m_titleField->setFocus();
}

QWidget* PreRecordingSheet::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* icon = symbolLabel(QStringLiteral("record.circle"), 28, header);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    //: Pre-record sheet: title
    auto* title = new QLabel(tr("Start Recording"), header);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    texts->addWidget(title);
    //: Pre-record sheet: subtitle under the title
    texts->addWidget(captionLabel(tr("Choose what to capture for this meeting."), header));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    return header;
}

QWidget* PreRecordingSheet::makeConsentNotice()
{
    auto* notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("consentNotice"));
    // The style sheet is scoped to the frame's object name, so only the frame is tinted and the
    // labels inside keep their normal look.
    notice->setStyleSheet(QStringLiteral("#consentNotice { background: rgba(255, 149, 0, 31); "
                                         "border: 1px solid rgba(255, 149, 0, 89); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    QLabel* icon = symbolLabel(QStringLiteral("exclamationmark.bubble.fill"), 16, notice);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    //: Pre-record sheet: consent reminder
    auto* headline = new QLabel(tr("Let the other participants know you're recording this meeting."), notice);
    headline->setWordWrap(true);
    QFont font = headline->font();
    font.setWeight(QFont::Medium);
    headline->setFont(font);
    texts->addWidget(headline);
    //: Pre-record sheet: consent reminder detail
    texts->addWidget(captionLabel(tr("Consent rules vary by country — when in doubt, ask before you hit Start."), notice));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    return notice;
}

QWidget* PreRecordingSheet::makeTitleBlock()
{
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    //: Pre-record sheet: title field label
    column->addWidget(heading(QStringLiteral("pencil.line"), tr("Meeting title"), block));
    m_titleField = new QLineEdit(block);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    //: Pre-record sheet: title field placeholder
    m_titleField->setPlaceholderText(tr("Optional — e.g. Q3 planning, Coffee with Veska"));
    column->addWidget(m_titleField);
    return block;
}

QWidget* PreRecordingSheet::makeAudioBlock()
{
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    //: Pre-record sheet: audio source picker label
    column->addWidget(heading(QStringLiteral("waveform"), tr("Audio sources"), block));
    m_audioGroup = new QButtonGroup(block);
    // Each button's id is its AudioSource value as an int, which the idClicked handler casts back.
    for (const AudioSource source : {AudioSource::systemOnly, AudioSource::microphoneOnly, AudioSource::both}) {
        auto* button = new QRadioButton(displayName(source), block);
        button->setObjectName(QStringLiteral("audioSource_") + rawValue(source));
        button->setChecked(source == m_audioSource);
        m_audioGroup->addButton(button, int(source));
        column->addWidget(button);
    }
    // idClicked fires only on user clicks, so checking a button while building does not run the
    // handler.
    connect(m_audioGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_audioSource = static_cast<AudioSource>(id);
        refreshAudioDetail();
    });
    m_audioDetail = captionLabel(QString(), block);
    column->addWidget(indented(m_audioDetail, block));
    return block;
}

QWidget* PreRecordingSheet::makeScreenBlock()
{
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    //: Pre-record sheet: record screen toggle
    m_recordScreenToggle = new QCheckBox(tr("Record screen video"), block);
    m_recordScreenToggle->setObjectName(QStringLiteral("recordScreenToggle"));
    m_recordScreenToggle->setIcon(symbolIcon(QStringLiteral("macwindow")));
    QFont font = m_recordScreenToggle->font();
    font.setBold(true);
    m_recordScreenToggle->setFont(font);
    m_recordScreenToggle->setChecked(m_recordScreen);
    // Connected after setChecked, because toggled also fires for that programmatic change and
    // refreshScreenBlock would then touch m_screenDetail and m_displaySection before they exist.
    connect(m_recordScreenToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_recordScreen = on;
        refreshScreenBlock();
    });
    column->addWidget(m_recordScreenToggle);
    m_screenDetail = captionLabel(QString(), block);
    column->addWidget(indented(m_screenDetail, block));
    return block;
}

QWidget* PreRecordingSheet::makeDisplayBlock()
{
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    //: Pre-record sheet: display picker label
    column->addWidget(heading(QStringLiteral("display"), tr("Screen"), block));
    // The holder becomes m_displayContent; its layout, indented like the other details, is emptied
    // and refilled by refreshDisplayContent.
    auto* holder = new QWidget(block);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(detailIndent, 0, 0, 0);
    column->addWidget(holder);
    m_displayContent = holder;
    return block;
}

QWidget* PreRecordingSheet::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    //: Pre-record sheet: save the choices as defaults
    m_saveAsDefault = new QCheckBox(tr("Save as default for future recordings"), footer);
    m_saveAsDefault->setObjectName(QStringLiteral("saveAsDefault"));
    column->addWidget(m_saveAsDefault);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    //: Pre-record sheet: cancel button
    auto* cancel = new QPushButton(tr("Cancel"), footer);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel never becomes the default button through focus, so Enter keeps going to Start, which
    // is the default.
    cancel->setAutoDefault(false);
    // Cancel only calls the owner's action; the sheet stays open until the owner closes it.
    connect(cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
    //: Pre-record sheet: start button
    auto* startButton = new QPushButton(whiteSymbol(QStringLiteral("record.circle")), tr("Start Recording"), footer);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setDefault(true);
    startButton->setStyleSheet(QStringLiteral("QPushButton { background: #d70015; color: white; "
                                              "border-radius: 5px; padding: 4px 12px; }"));
    connect(startButton, &QPushButton::clicked, this, [this] { start(); });
    buttons->addWidget(cancel);
    buttons->addWidget(startButton);
    column->addLayout(buttons);
    return footer;
}

QString PreRecordingSheet::displayOptionLabel(const DisplayOption& display)
{
    // With the primary flag this gives, for example, "Display — 2560 × 1600 (primary)"; otherwise
    // it is the same text without the suffix.
    const QString dims = QStringLiteral("%1 × %2").arg(display.width).arg(display.height);
    if (display.isPrimary)
        //: Display picker row: primary display annotation
        return tr("%1 — %2 (primary)").arg(display.name, dims);
    return display.name + QStringLiteral(" — ") + dims;
}

void PreRecordingSheet::reject()
{
    // Escape calls this override instead of QDialog's reject, which would close the sheet; here it
    // only asks the owner, who decides when the sheet goes.
    m_onCancel();
}

void PreRecordingSheet::closeEvent(QCloseEvent* event)
{
    // The window's own close button counts as Cancel; the owner closes the sheet.
    if (event->spontaneous()) {
        // A spontaneous close comes from the window system; ignoring it keeps the sheet open until
        // the owner closes it.
        event->ignore();
        m_onCancel();
        return;
    }
    // Not QDialog's own handling: it would reject(), which only asks the owner
    // again, and the sheet would stay open.
    event->accept();
}

void PreRecordingSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Polished now: the style's sizes replace the ones the height was fitted with.
    fitHeight();
    // The list is fetched on the first show only; a later show keeps whatever was loaded.
    if (!m_loadStarted) {
        m_loadStarted = true;
        loadDisplays();
    }
}

void PreRecordingSheet::start()
{
    // The three choices are stored only when the box is checked; the title is never stored.
    if (m_saveAsDefault->isChecked()) {
        m_preferences.setAudioSource(m_audioSource);
        m_preferences.setRecordDisplayChoice(m_displayChoice);
        m_preferences.setRecordScreen(m_recordScreen);
    }
    // The title is trimmed and may be empty; the choices are passed whether or not they were
    // stored.
    m_onStart(m_titleField->text().trimmed(), m_audioSource, m_displayChoice, m_recordScreen);
}

QCoro::Task<> PreRecordingSheet::loadDisplays()
{
    // A Wayland desktop lists no screens: it shares the one the user picks in its own chooser.
    if (ScreenChoice::isGrantedByDesktop()) {
        // No listing runs, so the loading state ends here and the note takes the display block's
        // place.
        m_isLoadingDisplays = false;
        const std::optional<QString> granted = ScreenChoice::grantedScreenLabel(m_preferences);
        m_desktopScreenNote = granted
                                  //: Pre-record sheet on Wayland: the screen the desktop shared before; %1 names it
                                  ? tr("Recording the screen the desktop shared: %1. Choose another in Settings → "
                                       "Recording.")
                                        .arg(*granted)
                                  //: Pre-record sheet on Wayland before the desktop shared a screen
                                  : tr("The desktop asks which screen to record when the recording starts.");
        refreshDisplayContent();
        co_return;
    }
    // The sheet can be deleted while the listing runs in the background, so the guard is checked
    // after the await, before any member is touched.
    const QPointer<PreRecordingSheet> self(this);
    QList<DisplayInfo> displays;
    std::optional<QString> failure;
    try {
        // A MediaError becomes a message shown in the sheet; any other exception is not caught
        // here.
        displays = co_await runInBackground([] { return Displays::list(); });
    } catch (const MediaError& error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    if (failure) {
        // The error text names the fallback, and m_displayChoice is left as it was.
        m_isLoadingDisplays = false;
        //: Pre-record sheet: error message when display enumeration fails
        m_loadError = tr("Couldn't list displays: %1. Recording will use the active screen.").arg(*failure);
        refreshDisplayContent();
        co_return;
    }
    // Only the display whose id equals the main id is marked primary; with no main id, none is.
    const std::optional<quint32> mainId = Displays::mainDisplayId(displays);
    QList<DisplayOption> options;
    for (const DisplayInfo& display : displays)
        options.append({display.id, screenName(display.name), display.geometry.width(), display.geometry.height(),
                        mainId == display.id});
    applyDisplays(std::move(options));
}

void PreRecordingSheet::applyDisplays(QList<DisplayOption> displays)
{
    m_availableDisplays = std::move(displays);
    m_isLoadingDisplays = false;
    // A chosen display that is missing from the new list falls back to the active display, so
    // Start never passes the id of a display that is gone; the active choice is left as it is.
    if (const auto wanted = m_displayChoice.displayId()) {
        const bool attached = std::any_of(m_availableDisplays.cbegin(), m_availableDisplays.cend(),
                                          [&](const DisplayOption& d) { return d.id == *wanted; });
        if (!attached)
            m_displayChoice = RecordDisplayChoice::active();
    }
    refreshDisplayContent();
}

void PreRecordingSheet::refreshAudioDetail()
{
    // The detail text may wrap to a different number of lines, so the height is refitted each
    // time.
    m_audioDetail->setText(detail(m_audioSource));
    fitHeight();
}

void PreRecordingSheet::fitHeight()
{
    // A window takes its height from the size hint, which lays wrapped lines out
    // on one row; the height for the sheet's fixed width keeps every line.
    if (layout())
        setFixedHeight(heightForWidth(sheetWidth));
}

void PreRecordingSheet::refreshScreenBlock()
{
    m_screenDetail->setText(
        m_recordScreen
            //: Pre-record sheet: description while screen video is on
            ? tr("Captures your selected display alongside the audio. Use for video meetings where the shared "
                 "screen matters.")
            //: Pre-record sheet: description while screen video is off
            : tr("Audio only — no video capture, no screen-sharing prompt. Use for in-person meetings or "
                 "audio-first calls."));
    // Hiding the section hides its divider too; with screen video off, the display choice is kept
    // but not shown.
    m_displaySection->setVisible(m_recordScreen);
    fitHeight();
}

void PreRecordingSheet::refreshDisplayContent()
{
    // Each rebuild deletes the old content widgets, and the old picker's connection goes with its
    // picker.
    QLayout* layout = m_displayContent->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* content = nullptr;
    // Exactly one content is shown, chosen in this order: loading row, desktop note, error, picker
    // for two or more displays, a single display's line, or the empty-list text.
    if (m_isLoadingDisplays) {
        auto* row = new QWidget(m_displayContent);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* spinner = new QProgressBar(row);
        // A range of 0 to 0 turns the bar into an endless busy indicator.
        spinner->setRange(0, 0);
        spinner->setMaximumSize(60, 10);
        spinner->setTextVisible(false);
        rowLayout->addWidget(spinner);
        //: Pre-record sheet: shown while the displays are listed
        rowLayout->addWidget(captionLabel(tr("Detecting displays…"), row), 1);
        content = row;
    } else if (m_desktopScreenNote) {
        content = captionLabel(*m_desktopScreenNote, m_displayContent);
    } else if (m_loadError) {
        auto* label = captionLabel(*m_loadError, m_displayContent);
        label->setStyleSheet(QStringLiteral("color: #d70015;"));
        content = label;
    } else if (m_availableDisplays.size() > 1) {
        auto* picker = new QComboBox(m_displayContent);
        picker->setObjectName(QStringLiteral("displayPicker"));
        //: Pre-record sheet: display picker entry that follows the mouse
        picker->addItem(tr("Active display (where the mouse is)"));
        picker->insertSeparator(1);
        for (const DisplayOption& display : m_availableDisplays) {
            picker->addItem(displayOptionLabel(display), display.id);
            // Selects the stored display's row; an active choice, or one not in the list, leaves
            // the first row selected.
            if (m_displayChoice.displayId() == display.id)
                picker->setCurrentIndex(picker->count() - 1);
        }
        // Connected after the rows and the current index are set, so building the picker does not
        // rewrite m_displayChoice.
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker](int index) {
            const QVariant id = picker->itemData(index);
            m_displayChoice = id.isValid() ? RecordDisplayChoice::specific(id.toUInt()) : RecordDisplayChoice::active();
        });
        content = picker;
    } else if (m_availableDisplays.size() == 1) {
        //: Pre-record sheet: single-display description
        content = captionLabel(tr("Recording %1.").arg(displayOptionLabel(m_availableDisplays.first())),
                               m_displayContent);
    } else {
        //: Pre-record sheet: fallback when display list empty
        content = captionLabel(tr("Recording the only attached display."), m_displayContent);
    }
    // The picker keeps its own object name; every other content takes the shared name.
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("displayContent") : content->objectName());
    layout->addWidget(content);
    // A widget added to an open window stays hidden until the next event-loop
    // turn, and the height fitted now would leave its lines out.
    content->show();
    fitHeight();
}
