#include "platform/Folders.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <functional>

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
    EXPECT_EQ(SettingsStore::standard().filePath(),
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mirvel/settings.json"));
}
