#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <sys/stat.h>

// Every folder follows the XDG environment, so a test process (and a user with
// moved folders) never writes where it was not told to.
TEST(Folders, FollowTheXdgEnvironment)
{
    const struct {
        const char* variable;
        std::function<QString()> folder;
    } cases[] = {
        {"XDG_DATA_HOME", Folders::applicationSupport},
        {"XDG_CACHE_HOME", Folders::caches},
        {"XDG_CONFIG_HOME", Folders::configuration},
        {"XDG_DOCUMENTS_DIR", Folders::documents},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.variable);
        const QString expected = qEnvironmentVariable(entry.variable);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(entry.folder(), expected);
    }
    EXPECT_EQ(SettingsStore::standardFilePath(),
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mirvel/settings.json"));
}

namespace {
// Points the XDG homes at folders under `home` while it lives.
class XdgHomes {
public:
    explicit XdgHomes(const QString& home)
    {
        for (const auto& [variable, folder] : homes) {
            m_saved.append(qgetenv(variable));
            qputenv(variable, QFile::encodeName(home + QLatin1String(folder)));
        }
    }
    ~XdgHomes()
    {
        for (qsizetype i = 0; i < m_saved.size(); ++i)
            qputenv(homes[size_t(i)].first, m_saved[i]);
    }

private:
    static constexpr std::array<std::pair<const char*, const char*>, 3> homes{{
        {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CONFIG_HOME", "/.config"}, {"XDG_CACHE_HOME", "/.cache"}}};
    QList<QByteArray> m_saved;
};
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
    {
        const XdgHomes homes(home);
        Folders::preparePrivateFolders();
        EXPECT_FALSE(Folders::makePrivatePath(home + QStringLiteral("/.local/share/Mirvel/Recordings/A")));
    }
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

    // A file where a folder should be is a failure, not a folder.
    TestSupport::writeFile(home + QStringLiteral("/file"), "x");
    EXPECT_TRUE(Folders::makePrivatePath(home + QStringLiteral("/file/below")) == std::errc::not_a_directory);
}
