#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The folders the program's entry point reads follow the XDG environment, so
// a user with moved folders (and a test process) is obeyed.
TEST(Folders, FollowTheXdgEnvironment)
{
    const UserFolders folders = UserFolders::ofThisSession();
    const struct {
        const char* variable;
        QString folder;
    } cases[] = {
        {"HOME", folders.home},
        {"XDG_DATA_HOME", folders.data},
        {"XDG_CACHE_HOME", folders.cache},
        {"XDG_CONFIG_HOME", folders.configuration},
        {"XDG_DOCUMENTS_DIR", folders.documents},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.variable);
        const QString expected = qEnvironmentVariable(entry.variable);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(entry.folder, expected);
    }
    EXPECT_EQ(SettingsStore::standardFilePath(folders),
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mirvel/settings.json"));
}

// What Mirvel keeps is private: the folders it makes, and its own folders that
// an earlier version made readable by everyone, become the user's alone; any
// other folder and every file keep their modes.
TEST(Folders, MirvelsFoldersAreTheUsersAlone)
{
    const mode_t previousMask = ::umask(022);
    const QString home = TestSupport::temporaryRoot() + QStringLiteral("/home");
    // As an earlier version left them: the config home and Mirvel's folder in it readable by everyone.
    TestSupport::writeFile(home + QStringLiteral("/.config/mirvel/settings.json"), "{}");
    QFile::setPermissions(home + QStringLiteral("/.config/mirvel/settings.json"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    Folders::preparePrivateFolders({home, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.cache"),
                                    home + QStringLiteral("/.config"), home + QStringLiteral("/Documents")});
    EXPECT_FALSE(Folders::makePrivatePath(home + QStringLiteral("/.local/share/Mirvel/Recordings/A")));
    ::umask(previousMask);

    const struct {
        const char* path;
        int mode;
    } cases[] = {
        {"/.local", 0700},  {"/.local/share", 0700}, {"/.local/share/Mirvel", 0700}, {"/.local/share/Mirvel/Recordings", 0700},
        {"/.local/share/Mirvel/Recordings/A", 0700}, {"/.cache", 0700},  {"/.config", 0755},
        {"/.config/mirvel", 0700}, {"/.config/mirvel/settings.json", 0644},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(TestSupport::fileMode(home + QLatin1String(entry.path)), entry.mode) << entry.path;

    // A folder the user made read-only stays so: only others' access is taken.
    ::chmod(QFile::encodeName(home + QStringLiteral("/.config/mirvel")).constData(), 0555);
    Folders::preparePrivateFolders({home, home + QStringLiteral("/.local/share"), home + QStringLiteral("/.cache"),
                                    home + QStringLiteral("/.config"), home + QStringLiteral("/Documents")});
    EXPECT_EQ(TestSupport::fileMode(home + QStringLiteral("/.config/mirvel")), 0500);

    // A file where a folder should be is a failure, not a folder.
    TestSupport::writeFile(home + QStringLiteral("/file"), "x");
    EXPECT_TRUE(Folders::makePrivatePath(home + QStringLiteral("/file/below")) == std::errc::not_a_directory);
}
