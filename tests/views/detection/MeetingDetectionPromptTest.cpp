/*
 * Tests for the meeting detection prompt. They cover its static text builders for the source,
 * start time and participants, and the widget it builds from a detected meeting, whose child
 * labels are found by object name. Link opening is caught by a temporary desktop URL handler while
 * every label's linkActivated signal is fired, so no test opens anything for real. The button test
 * puts the prompt in a dialog and waits for that dialog to become active, because the key presses
 * go to the focus widget.
 */
#include "views/detection/MeetingDetectionPrompt.h"

#include "detection/DetectionTestSupport.h"
#include "platform/RandomUuid.h"

#include <QDesktopServices>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
using Source = DetectedMeeting::Source;

// By default the meeting comes from a calendar, starts three minutes from now, and has no link and
// no participants. Its id is random, so each call gives a distinct meeting.
DetectedMeeting meeting(std::optional<QUrl> link = std::nullopt, QStringList participants = {},
                        Source source = Source::calendar(QStringLiteral("event-1")))
{
    return {randomUuid(), QStringLiteral("Quarterly planning with the design and research teams"),
            QDateTime::currentDateTimeUtc().addSecs(180), std::move(participants), std::move(link),
            std::move(source)};
}

// Collects the links the desktop would be asked to open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // While the object lives, QDesktopServices::openUrl for any listed scheme calls open instead
    // of launching a program. The destructor unregisters each scheme, so later tests see no
    // handler.
    OpenedLinks()
    {
        for (const char* scheme : schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedLinks() override
    {
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> links;

public slots:
    void open(const QUrl& link) { links.append(link); }

private:
    // These are the web schemes plus each non-web scheme the link test feeds in, apart from urn,
    // so any attempt to open one of them is recorded.
    static constexpr const char* schemes[] = {"http", "https", "file", "smb", "zoommtg", "javascript"};
};

QLabel* labelNamed(QWidget& prompt, const QString& name)
{
    return prompt.findChild<QLabel*>(name);
}

// What a click on every link of the prompt would hand to the desktop.
QList<QUrl> clickEveryLink(QWidget& prompt)
{
    // The handler exists only during this call. The emitted text is a placeholder, so any URL
    // recorded comes from how the prompt handles the signal, not from the label's markup.
    OpenedLinks opened;
    for (QLabel* label : prompt.findChildren<QLabel*>())
        emit label->linkActivated(QStringLiteral("#"));
    return opened.links;
}
}

TEST(MeetingDetectionPromptTest, SourceLines)
{
    // An unrecognised app id is shown as itself, and a browser window with no app id leaves an
    // empty name before " tab opened".
    const std::pair<Source, const char*> cases[] = {
        {Source::calendar(QStringLiteral("e")), "From your calendar"},
        {Source::appLaunch(QStringLiteral("us.zoom.xos")), "Zoom just opened"},
        {Source::appLaunch(QStringLiteral("org.example.Call")), "org.example.Call just opened"},
        {Source::browserWindow(QStringLiteral("org.mozilla.firefox"), QStringLiteral("t")), "Firefox tab opened"},
        {Source::browserWindow({}, QStringLiteral("t")), " tab opened"},
        {Source::manual(), "Manual test"},
    };
    for (const auto& [source, text] : cases)
        EXPECT_EQ(MeetingDetectionPrompt::sourceLabel(meeting({}, {}, source)), QString::fromUtf8(text)) << text;
}

TEST(MeetingDetectionPromptTest, StartLines)
{
    const QDateTime now(QDate(2031, 2, 3), QTime(14, 5, 30), Qt::UTC);
    const QString time = QLocale().toString(now.toLocalTime().time(), QLocale::ShortFormat);
    // Each case sets now to start minus seconds. Anything under 60 seconds either way reads
    // "Starting now", and minutes are truncated: 119 ahead gives 1 min, 600 gives 10 min and -119
    // gives "Started 1 min ago".
    const std::pair<int, QString> cases[] = {
        {0, QStringLiteral("Starting now · ")},     {59, QStringLiteral("Starting now · ")},
        {-59, QStringLiteral("Starting now · ")},   {60, QStringLiteral("Starts in 1 min · ")},
        {119, QStringLiteral("Starts in 1 min · ")}, {600, QStringLiteral("Starts in 10 min · ")},
        {-60, QStringLiteral("Started 1 min ago · ")}, {-119, QStringLiteral("Started 1 min ago · ")},
    };
    for (const auto& [seconds, prefix] : cases) {
        DetectedMeeting m = meeting();
        m.startTime = now;
        const QString line = MeetingDetectionPrompt::startLabel(m, now.addSecs(-seconds));
        // The expected clock time is the start converted to local time in the locale's short
        // format, so the test holds in any time zone.
        const QString expectedTime = QLocale().toString(now.toLocalTime().time(), QLocale::ShortFormat);
        EXPECT_EQ(line, prefix + expectedTime) << seconds;
    }
    EXPECT_FALSE(time.isEmpty());
}

TEST(MeetingDetectionPromptTest, ParticipantsShowFourNamesAndHowManyMore)
{
    const QStringList seven{QStringLiteral("Ana"), QStringLiteral("Ben"), QStringLiteral("Caro"),
                            QStringLiteral("Dev"),  QStringLiteral("Eli"), QStringLiteral("Fay"),
                            QStringLiteral("Gus")};
    // Up to four names are joined with commas; beyond four, a plus sign and the count of the rest
    // follow, so seven names end in +3.
    EXPECT_EQ(MeetingDetectionPrompt::participantsLabel(seven.mid(0, 4)), QStringLiteral("Ana, Ben, Caro, Dev"));
    EXPECT_EQ(MeetingDetectionPrompt::participantsLabel(seven.mid(0, 5)), QStringLiteral("Ana, Ben, Caro, Dev +1"));
    EXPECT_EQ(MeetingDetectionPrompt::participantsLabel(seven), QStringLiteral("Ana, Ben, Caro, Dev +3"));

    // With no participants and no link, the prompt creates neither named label.
    MeetingDetectionPrompt without(meeting(), [](bool) {}, [] {});
    EXPECT_EQ(labelNamed(without, QStringLiteral("participants")), nullptr);
    EXPECT_EQ(labelNamed(without, QStringLiteral("meetingLink")), nullptr);
}

TEST(MeetingDetectionPromptTest, OnlyWebLinksOpenAndTheyShowTheirHost)
{
    // The query carries markup and a pwd parameter. The visible link must show only the host,
    // while the tooltip holds the full URL escaped for HTML.
    const QUrl web(QStringLiteral("https://acme.zoom.us/j/123?pwd=<b>x</b>"));
    MeetingDetectionPrompt prompt(meeting(web), [](bool) {}, [] {});
    QLabel* link = labelNamed(prompt, QStringLiteral("meetingLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QStringLiteral(">acme.zoom.us<")));
    EXPECT_FALSE(link->text().contains(QStringLiteral("pwd")));
    EXPECT_TRUE(link->toolTip().contains(web.toString().toHtmlEscaped()));
    EXPECT_EQ(clickEveryLink(prompt), QList<QUrl>({web}));

    // Each non-web URL is still shown, but as plain text, so no markup or link renders, and
    // activating the labels opens nothing.
    const char* unsafe[] = {"file:///etc/passwd", "smb://files.example.org/share", "zoommtg://zoom.us/join?confno=1",
                            "javascript:alert(1)", "urn:isbn:0451450523"};
    for (const char* text : unsafe) {
        const QUrl other(QString::fromLatin1(text));
        MeetingDetectionPrompt shown(meeting(other), [](bool) {}, [] {});
        QLabel* label = labelNamed(shown, QStringLiteral("meetingLink"));
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text;
        EXPECT_EQ(label->text(), other.toString()) << text;
        EXPECT_TRUE(clickEveryLink(shown).isEmpty()) << text;
    }
}

TEST(MeetingDetectionPromptTest, TitlesShowOnAtMostTwoLines)
{
    DetectedMeeting shortTitle = meeting();
    shortTitle.title = QStringLiteral("Standup <b>daily</b>");
    // A short title is shown unchanged, markup characters included.
    MeetingDetectionPrompt shortPrompt(shortTitle, [](bool) {}, [] {});
    EXPECT_EQ(labelNamed(shortPrompt, QStringLiteral("meetingTitle"))->text(), shortTitle.title);

    DetectedMeeting longTitle = meeting();
    // A title too long for two lines wraps once and is cut with a trailing ellipsis.
    longTitle.title = QStringLiteral("Quarterly planning with the design and research teams and the extended "
                                     "leadership group across all regions for the next fiscal year and beyond");
    MeetingDetectionPrompt longPrompt(longTitle, [](bool) {}, [] {});
    const QString shown = labelNamed(longPrompt, QStringLiteral("meetingTitle"))->text();
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Quarterly planning"))) << shown.toStdString();
}

TEST(MeetingDetectionPromptTest, ButtonsAndKeysCallBack)
{
    // Record calls append their audio-only flag, and Skip appends nullopt, so the order of the
    // list is the order of the callbacks.
    QList<std::optional<bool>> calls;  // audio-only flag; nothing for Skip
    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* prompt = new MeetingDetectionPrompt(
        meeting(), [&](bool audioOnly) { calls.append(audioOnly); }, [&] { calls.append(std::nullopt); }, &sheet);
    layout->addWidget(prompt);
    sheet.show();
    sheet.activateWindow();
    // The key clicks below go to QApplication::focusWidget, which is only set once the dialog is
    // the active window.
    ASSERT_TRUE(DetectionTest::waitUntil([&] { return sheet.isActiveWindow(); }));

    // Buttons are matched by their visible text and clicked in this order, which the expected list
    // mirrors.
    for (const char* text : {"Record audio + video", "Audio only", "Skip"}) {
        for (QPushButton* button : prompt->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(text))
                button->click();
    }
    EXPECT_EQ(calls, QList<std::optional<bool>>({false, true, std::nullopt}));

    calls.clear();
    // A key press animates its button's click, which lands a moment later.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(DetectionTest::waitUntil([&] { return calls.size() == 1; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(DetectionTest::waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, QList<std::optional<bool>>({false, std::nullopt}));
}

TEST(MeetingDetectionPromptTest, Screenshot)
{
    MeetingDetectionPrompt prompt(
        meeting(QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij")),
                {QStringLiteral("Ana Lima"), QStringLiteral("Ben Ode"), QStringLiteral("Caro Dias"),
                 QStringLiteral("Dev Patel"), QStringLiteral("Eli Moss")}),
        [](bool) {}, [] {});
    prompt.adjustSize();
    prompt.show();
    const QImage shot = prompt.grab().toImage();
    // After adjustSize, the prompt is expected to be 480 pixels wide even with five participants
    // and a link.
    EXPECT_EQ(shot.width(), 480);
    const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        shot.save(folder + QStringLiteral("/meeting-detection-prompt.png"));
}

#include "MeetingDetectionPromptTest.moc"
