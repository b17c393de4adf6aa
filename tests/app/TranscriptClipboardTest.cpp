// The whole transcript reaches the clipboard, however long: the real program
// on the test X server, its meeting picked and its transcript clicked with the
// pointer, Ctrl+A and Ctrl+C typed on the keyboard, the clipboard read back by
// another program, as a paste would read it.
#include "support/AppTestSupport.h"
#include "support/MediaInspection.h"
#include "support/TestFolders.h"

#include "library/RecordingStore.h"
#include "library/TimeLabels.h"
#include "platform/SettingsStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace {
// Runs a tool of the desktop to its end and gives its standard output; empty when it fails.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    return tool.readAllStandardOutput();
}

// What a paste would get from the clipboard as text.
QString clipboardText()
{
    return QString::fromUtf8(runTool(QStringLiteral("xclip"),
                                     {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                      QStringLiteral("-target"), QStringLiteral("UTF8_STRING"), QStringLiteral("-out")}));
}

// The program as the desktop starts it, on the test X server.
class DesktopMirvel {
public:
    DesktopMirvel()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(MIRVEL_PROGRAM), {});
        m_process.waitForStarted();
    }
    ~DesktopMirvel()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Its main window, once it is on screen; empty when it never shows.
    QString window()
    {
        const QString pid = QString::number(m_process.processId());
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            const QByteArray found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"),
                                                                         QStringLiteral("--onlyvisible"),
                                                                         QStringLiteral("--pid"), pid});
            if (!found.trimmed().isEmpty())
                return QString::fromLatin1(found.trimmed().split('\n').constFirst());
            m_process.waitForFinished(200);
        }
        return {};
    }

private:
    QProcess m_process;
};

// Clicks at `point` of `window` with the pointer.
void click(const QString& window, QPoint point)
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                        QString::number(point.x()), QString::number(point.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
}

// Types keys, named as xdotool names them ("ctrl+a").
void type(const QStringList& keys)
{
    runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                   QStringLiteral("50")} + keys);
}

// How large the window is.
QSize windowSize(const QString& window)
{
    const QString shell = QString::fromLatin1(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
    const auto value = [&shell](const char* name) {
        const QRegularExpression pattern(QStringLiteral("%1=(\\d+)").arg(QLatin1StringView(name)));
        return pattern.match(shell).captured(1).toInt();
    };
    return {value("WIDTH"), value("HEIGHT")};
}

void screenshot(const QString& name)
{
    const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                           QDir(folder).filePath(name + QStringLiteral(".png"))});
}

struct Meeting {
    const char* name;
    Recording recording;
    // The transcript as the Transcript tab shows it.
    QString shown;
};

// Words of meeting talk, with a link too long to wrap now and then.
QString talk(std::mt19937& random, int words)
{
    static const QStringList vocabulary{"we", "should", "ship", "the", "release", "before", "Friday", "because",
                                        "customers", "asked", "about", "pricing", "roadmap", "budget", "design"};
    QString text;
    for (int index = 0; index < words; ++index)
        text += vocabulary[std::uniform_int_distribution<int>(0, int(vocabulary.size()) - 1)(random)] +
                QLatin1Char(' ');
    if (std::uniform_int_distribution<int>(0, 50)(random) == 0)
        text += QStringLiteral("https://example.com/") + QString(200, u'q') + QLatin1Char(' ');
    return text + QStringLiteral("done.");
}

// A meeting of `segments` segments of about `words` words, by four speakers.
Meeting diarized(const char* name, int segments, int words)
{
    std::mt19937 random(segments);
    Recording recording = AppTest::meeting(QString::fromLatin1(name), QDateTime::currentDateTimeUtc(), 3600);
    recording.segments = QList<TranscriptSegment>();
    QString shown;
    std::optional<QString> speaker;
    for (int index = 0; index < segments; ++index) {
        TranscriptSegment segment;
        segment.start = 3600.0 * index / segments;
        segment.end = 3600.0 * (index + 1) / segments;
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0 || !speaker)
            segment.speakerId = QStringLiteral("SPEAKER_%1").arg(std::uniform_int_distribution<int>(0, 3)(random));
        else
            segment.speakerId = speaker;
        segment.text = talk(random, words);
        if (segment.speakerId == speaker) {
            shown += QLatin1Char(' ') + segment.text;
        } else {
            const QString speakerName = *segment.speakerId == QStringLiteral("SPEAKER_1") ? QStringLiteral("Bea")
                                                                                          : *segment.speakerId;
            shown += (index > 0 ? QStringLiteral("\n\n") : QString()) + speakerName + QLatin1Char(' ') +
                     formatTimestamp(segment.start) + QLatin1Char('\n') + segment.text;
        }
        speaker = segment.speakerId;
        recording.segments->append(segment);
    }
    recording.speakerNames = SpeakerNames{{QStringLiteral("SPEAKER_1"), QStringLiteral("Bea")}};
    recording.transcript = QStringLiteral("(the plain transcript)");
    return {name, recording, shown};
}

// A meeting transcribed without speakers: its text alone, `megabytes` of it.
Meeting plain(const char* name, int megabytes)
{
    std::mt19937 random(megabytes);
    Recording recording = AppTest::meeting(QString::fromLatin1(name), QDateTime::currentDateTimeUtc(), 3600);
    QString text;
    while (text.size() < megabytes * (1 << 20))
        text += talk(random, 30) + QLatin1Char('\n');
    recording.transcript = text;
    return {name, recording, text};
}
}

TEST(TranscriptClipboardTest, SelectAllAndCopyPutTheWholeTranscriptOnTheClipboard)
{
    SettingsStore(SettingsStore::standardFilePath(TestSupport::folders()))
        .setBool(QStringLiteral("mirvel.onboarding.completed"), true);
    RecordingStore store{TestSupport::folders()};
    for (const Meeting& meeting : {diarized("One hour, 700 segments", 700, 8), plain("5 MB, no speakers", 5),
                                   diarized("20,000 segments", 20000, 8)}) {
        SCOPED_TRACE(meeting.name);
        store.save(meeting.recording);
        MediaInspection::makeMedia(store.mediaPath(meeting.recording),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("sine=frequency=440:duration=1")});
        DesktopMirvel mirvel;
        const QString window = mirvel.window();
        ASSERT_FALSE(window.isEmpty()) << "the window never showed";
        const QSize size = windowSize(window);
        QString copied;
        // The meeting, the only one in the list once the library is read, then a place in its transcript.
        const bool whole = AppTest::waitUntil(
            [&] {
                click(window, QPoint(120, 115));
                click(window, QPoint(size.width() * 2 / 3, size.height() * 3 / 4));
                type({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
                copied = clipboardText();
                return copied == meeting.shown;
            },
            60000);
        screenshot(QStringLiteral("clipboard-") + QString::fromLatin1(meeting.name).section(QLatin1Char(','), 0, 0));
        EXPECT_TRUE(whole) << "copied " << copied.toUtf8().size() << " of " << meeting.shown.toUtf8().size()
                           << " bytes; begins " << copied.left(80).toStdString();
        EXPECT_FALSE(copied.contains(QChar(0x200B))) << "the places to wrap long runs are the layout's alone";
        std::printf("%s: %lld bytes on the clipboard, %lld shown\n", meeting.name, qint64(copied.toUtf8().size()),
                    qint64(meeting.shown.toUtf8().size()));
        store.deleteRecording(meeting.recording.id);
    }
}
