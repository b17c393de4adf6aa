#include "LibraryTestData.h"

#include "library/RecordingStore.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// A meeting and the settings are the user's alone, whoever runs the program
// and whatever their umask; a file an earlier version made readable by others
// keeps its mode when it is rewritten.
TEST(PrivateFiles, MeetingsAndSettingsAreTheUsersAlone)
{
    const mode_t previousMask = ::umask(002);
    const UserFolders folders = TestSupport::folders();
    Folders::preparePrivateFolders(folders);
    RecordingStore store(folders);
    Recording recording = LibraryTestData::meeting(QStringLiteral("Private"));
    store.save(recording);
    const QString settingsPath = SettingsStore::standardFilePath(folders);
    SettingsStore settings(settingsPath);
    settings.setBool(QStringLiteral("recordScreen"), false);
    ::umask(previousMask);

    const QString metadata = store.folderPath(recording.id) + QStringLiteral("/metadata.json");
    const struct {
        QString path;
        int mode;
    } cases[] = {
        {folders.data + QStringLiteral("/Mirvel"), 0700},
        {store.libraryFolder(), 0700},
        {store.folderPath(recording.id), 0700},
        {metadata, 0600},
        {folders.configuration + QStringLiteral("/mirvel"), 0700},
        {settingsPath, 0600},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(TestSupport::fileMode(entry.path), entry.mode) << entry.path.toStdString();

    ASSERT_TRUE(QFile::setPermissions(metadata, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ReadOther));
    recording.title = QStringLiteral("Private, renamed");
    store.save(recording);
    EXPECT_EQ(TestSupport::fileMode(metadata), 0644);

    // The user reads all of it back.
    RecordingStore restarted(folders);
    QCoro::waitFor(restarted.load());
    ASSERT_EQ(restarted.recordings().size(), 1);
    EXPECT_EQ(restarted.recordings().first().title, QStringLiteral("Private, renamed"));
    EXPECT_EQ(SettingsStore(settingsPath).boolValue(QStringLiteral("recordScreen")), false);
}

// Root passes every permission check, which hides a folder its own user cannot
// enter: the test above runs again as a normal user.
TEST(PrivateFiles, AsANormalUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "this process runs as a normal user already";
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                          QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--gtest_filter=PrivateFiles.MeetingsAndSettingsAreTheUsersAlone")});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
