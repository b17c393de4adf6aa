#include "views/detection/MeetingDetectionPrompt.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int shownParticipants = 4;
constexpr int iconSize = 14;
constexpr int promptWidth = 480;
constexpr int titleLines = 2;
// The room the details box leaves its text: the prompt's and the box's padding.
constexpr int detailsTextWidth = promptWidth - 2 * 20 - 2 * 12;

// The text as wrapped into `lines` lines of `width`, the last one cut with an
// ellipsis when the text needs more.
QString wrappedToLines(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList shown;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            const QString rest = text.mid(line.textStart()).simplified();
            shown.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

QPushButton* promptButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    button->setMinimumHeight(button->sizeHint().height() + 8);
    return button;
}

QPixmap tinted(const QIcon& icon, int size, const QColor& color)
{
    QPixmap picture = icon.pixmap(size, size);
    QPainter tint(&picture);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(picture.rect(), color);
    return picture;
}

QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    return label;
}

void embolden(QLabel* label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

// A row of a small symbol in front of its text.
QWidget* symbolRow(QLabel* icon, QLabel* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    return row;
}

// Qt guesses whether a tooltip is markup; this one always shows as written.
QString plainToolTip(const QString& text)
{
    return QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}
}

MeetingDetectionPrompt::MeetingDetectionPrompt(DetectedMeeting meeting, RecordAction onRecord, SkipAction onSkip,
                                               QWidget* parent)
    : QWidget(parent), m_meeting(std::move(meeting))
{
    setFixedWidth(promptWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(tinted(symbolIcon(QStringLiteral("antenna.radiowaves.left.and.right")), 30,
                           palette().color(QPalette::Highlight)));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    //: Heading of the prompt that offers to record a meeting found by detection
    auto* heading = plainLabel(tr("Meeting detected"), TextStyle::title3, this);
    embolden(heading);
    headings->addWidget(heading);
    auto* source = plainLabel(sourceLabel(m_meeting), TextStyle::caption, this);
    setTextColor(source, emphasisColor(this, TextEmphasis::secondary));
    headings->addWidget(source);
    header->addLayout(headings);
    header->addStretch();
    layout->addLayout(header);

    layout->addWidget(makeDetails());

    //: Question of the meeting-detection prompt
    layout->addWidget(plainLabel(tr("Want Mirvel to record this meeting?"), TextStyle::subheadline, this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    //: Detection prompt button: record screen and audio
    auto* recordBoth = promptButton(tr("Record audio + video"), QStringLiteral("video.fill"), this);
    recordBoth->setDefault(true);
    recordBoth->setShortcut(QKeySequence(Qt::Key_Return));
    //: Detection prompt button: record audio without video
    auto* recordAudio = promptButton(tr("Audio only"), QStringLiteral("mic.fill"), this);
    //: Detection prompt button: do not record
    auto* skip = promptButton(tr("Skip"), QStringLiteral("xmark"), this);
    skip->setShortcut(QKeySequence(Qt::Key_Escape));
    buttons->addWidget(recordBoth);
    buttons->addWidget(recordAudio);
    buttons->addWidget(skip);
    layout->addLayout(buttons);
    connect(recordBoth, &QPushButton::clicked, this, [onRecord] { onRecord(false); });
    connect(recordAudio, &QPushButton::clicked, this, [onRecord] { onRecord(true); });
    connect(skip, &QPushButton::clicked, this, [onSkip] { onSkip(); });

    //: Hint under the detection prompt's buttons
    auto* hint = plainLabel(tr("You can disable detection in Settings → Detection."), TextStyle::caption2, this);
    setTextColor(hint, emphasisColor(this, TextEmphasis::tertiary));
    layout->addWidget(hint);
}

QWidget* MeetingDetectionPrompt::makeDetails()
{
    auto* details = new QFrame(this);
    details->setObjectName(QStringLiteral("meetingDetails"));
    details->setStyleSheet(QStringLiteral("#meetingDetails { background: palette(base); border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(details);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);

    auto* title = plainLabel(QString(), TextStyle::body, details);
    embolden(title);
    title->setText(wrappedToLines(m_meeting.title, title->font(), detailsTextWidth, titleLines));
    title->setObjectName(QStringLiteral("meetingTitle"));
    layout->addWidget(title);

    m_startLine = plainLabel(startLabel(m_meeting, QDateTime::currentDateTimeUtc()), TextStyle::caption, details);
    setTextColor(m_startLine, emphasisColor(this, TextEmphasis::secondary));
    layout->addWidget(m_startLine);

    if (!m_meeting.participants.isEmpty()) {
        auto* people = plainLabel(participantsLabel(m_meeting.participants), TextStyle::caption, details);
        people->setObjectName(QStringLiteral("participants"));
        people->setWordWrap(true);
        setTextColor(people, emphasisColor(this, TextEmphasis::secondary));
        layout->addWidget(symbolRow(iconLabel(symbolIcon(QStringLiteral("person.2")), iconSize, details), people,
                                    details));
    }
    if (m_meeting.conferenceURL)
        layout->addWidget(makeLinkRow(*m_meeting.conferenceURL, details));
    return details;
}

QWidget* MeetingDetectionPrompt::makeLinkRow(const QUrl& link, QWidget* parent)
{
    const QIcon linkIcon = QIcon::fromTheme(QStringLiteral("insert-link"), QIcon(QStringLiteral(":/detection/link.svg")));
    QLabel* text = nullptr;
    if (isWebLink(link) && !link.host().isEmpty()) {
        // The label shows the host only; the link that opens is the meeting's own,
        // never text read back from the label.
        text = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(link.host().toHtmlEscaped()), parent);
        text->setTextFormat(Qt::RichText);
        text->setFont(styledFont(TextStyle::caption));
        text->setToolTip(plainToolTip(link.toString()));
        text->setCursor(Qt::PointingHandCursor);
        connect(text, &QLabel::linkActivated, this, [link] { QDesktopServices::openUrl(link); });
    } else {
        text = plainLabel(link.toString(), TextStyle::caption, parent);
        text->setWordWrap(true);
    }
    text->setObjectName(QStringLiteral("meetingLink"));
    return symbolRow(iconLabel(linkIcon, iconSize, parent), text, parent);
}

void MeetingDetectionPrompt::showEvent(QShowEvent* event)
{
    m_startLine->setText(startLabel(m_meeting, QDateTime::currentDateTimeUtc()));
    QWidget::showEvent(event);
}

QString MeetingDetectionPrompt::sourceLabel(const DetectedMeeting& meeting)
{
    switch (meeting.source.kind) {
    case DetectedMeeting::Source::Kind::calendar:
        //: Detection prompt: the meeting was found in the user's calendar
        return tr("From your calendar");
    case DetectedMeeting::Source::Kind::appLaunch:
        //: Detection prompt: %1 is a meeting app's name, e.g. "Zoom just opened"
        return tr("%1 just opened").arg(appDisplayName(meeting.source.bundleID));
    case DetectedMeeting::Source::Kind::browserWindow:
        //: Detection prompt: %1 is a browser's name, e.g. "Firefox tab opened"
        return tr("%1 tab opened").arg(appDisplayName(meeting.source.bundleID));
    case DetectedMeeting::Source::Kind::manual:
        //: Detection prompt: the meeting was made up by the settings' test button
        return tr("Manual test");
    }
    return {};
}

QString MeetingDetectionPrompt::startLabel(const DetectedMeeting& meeting, const QDateTime& now)
{
    const qint64 seconds = now.secsTo(meeting.startTime);
    const QString time = QLocale().toString(meeting.startTime.toLocalTime().time(), QLocale::ShortFormat);
    if (seconds >= 60)
        //: Detection prompt start line: %1 whole minutes until the start, %2 the start time
        return tr("Starts in %1 min · %2").arg(seconds / 60).arg(time);
    if (seconds <= -60)
        //: Detection prompt start line: %1 whole minutes since the start, %2 the start time
        return tr("Started %1 min ago · %2").arg(-seconds / 60).arg(time);
    //: Detection prompt start line: %1 the start time
    return tr("Starting now · %1").arg(time);
}

QString MeetingDetectionPrompt::participantsLabel(const QStringList& participants)
{
    QString label = participants.mid(0, shownParticipants).join(QStringLiteral(", "));
    if (participants.size() > shownParticipants)
        label += QStringLiteral(" +%1").arg(participants.size() - shownParticipants);
    return label;
}

bool MeetingDetectionPrompt::isWebLink(const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    return link.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
