// Quitting while a meeting's audio is extracted leaves none of it behind:
// the real program runs in a child process and is ended as a session's end
// ends it (SIGTERM), through the quit that Ctrl+Q takes too.
#include "support/AppTestSupport.h"

#include "library/RecordingStore.h"
#include "platform/ServiceHosts.h"
#include "platform/SettingsStore.h"
#include "support/FakeApiServer.h"
#include "support/MediaInspection.h"
#include "support/TestFolders.h"
#include "views/onboarding/OnboardingView.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

TEST(QuitWhileExtractingTest, QuitRemovesThePartialAudioAndKeepsTheMedia)
{
    // Nothing should reach the service; were the extraction to end first, only this fake would hear of it.
    FakeApiServer server;
    {
        SettingsStore settings(SettingsStore::standardFilePath(TestSupport::folders()));
        settings.setBool(OnboardingView::completedKey, true);
        settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), server.baseUrl());
    }
    Recording meeting = AppTest::meeting(QStringLiteral("Long talk"), QDateTime::currentDateTimeUtc().addSecs(-3600), 1800);
    meeting.mediaFilename = QStringLiteral("recording.wav");
    RecordingStore store{TestSupport::folders()};
    store.save(meeting);
    // Long enough that the extraction still runs when the quit comes.
    MediaInspection::makeMedia(store.mediaPath(meeting), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=1800",
                                                     "-c:a", "pcm_s16le"});

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(MIRVEL_TRANSCRIBING_APP_DRIVER), {meeting.id.toString(QUuid::WithoutBraces)});
    ASSERT_TRUE(app.waitForStarted());
    bool extracting = false;
    while (!extracting && app.waitForReadyRead(30000)) {
        while (app.canReadLine())
            extracting = extracting || app.readLine().trimmed() == "extracting";
    }
    ASSERT_TRUE(extracting) << "the program never began extracting";
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_EQ(QDir(store.folderPath(meeting.id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"metadata.json", "recording.wav"}));
    EXPECT_GT(QFileInfo(store.mediaPath(meeting)).size(), 50'000'000);
    EXPECT_EQ(server.requestCount(), 0u);
}
