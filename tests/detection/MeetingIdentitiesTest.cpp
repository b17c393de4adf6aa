/*
 * Tests MeetingIdentities, which maps Linux program names, processes and windows onto the app ids
 * the detector keys on. It also tests ProcessInfo::appIdFromCgroup, which reads a process's app id
 * from its cgroup text. Names match exactly or not at all. A process is known by its app id first
 * and by its executable when the app id is unknown. A window is known by its class or instance.
 * Every table row is checked on its own, with the input as the failure message.
 */
#include "detection/MeetingIdentities.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(MeetingIdentitiesTest, LinuxNamesMapOntoTheAppIds)
{
    // Several names map onto one app id, including Flatpak ids and the window class Google-chrome,
    // while the unstable Chrome channel gets the canary id.
    const std::pair<const char*, const char*> cases[] = {
        {"zoom", "us.zoom.xos"},
        {"us.zoom.Zoom", "us.zoom.xos"},
        {"teams-for-linux", "com.microsoft.teams2"},
        {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2"},
        {"teams", "com.microsoft.teams"},
        {"webex", "com.cisco.webex.meetings"},
        {"slack", "com.tinyspeck.slackmacgap"},
        {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
        {"firefox", "org.mozilla.firefox"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        {"google-chrome", "com.google.Chrome"},
        {"chrome", "com.google.Chrome"},
        {"Google-chrome", "com.google.Chrome"},
        {"chromium", "com.google.Chrome"},
        {"google-chrome-unstable", "com.google.Chrome.canary"},
        {"brave-browser", "com.brave.Browser"},
        {"brave", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"msedge", "com.microsoft.edgemac"},
        // Exact names only: no guessing from case or parts.
        {"ZOOM", ""},
        {"zoomer", ""},
        {"bash", ""},
        {"", ""},
    };
    for (const auto& [name, bundleID] : cases)
        EXPECT_EQ(MeetingIdentities::bundleID(QString::fromLatin1(name)), QString::fromLatin1(bundleID)) << name;
}

TEST(MeetingIdentitiesTest, ProgramsAreKnownByAppIdThenExecutable)
{
    struct Case {
        const char* executable;
        const char* appId;
        const char* bundleID;
    };
    // Executable, app id, then the expected app id; an empty expected id means the process is not
    // known.
    const Case cases[] = {
        {"zoom", "", "us.zoom.xos"},
        // A Flatpak runs a generic executable; its app id names it.
        {"electron", "com.slack.Slack", "com.tinyspeck.slackmacgap"},
        {"firefox-bin", "org.mozilla.firefox", "org.mozilla.firefox"},
        // An app id nobody knows leaves the executable to decide.
        {"teams-for-linux", "org.example.Launcher", "com.microsoft.teams2"},
        {"bash", "org.gnome.Terminal", ""},
    };
    for (const Case& c : cases) {
        const ProcessIdentity process{QString::fromLatin1(c.executable), QString::fromLatin1(c.appId)};
        EXPECT_EQ(MeetingIdentities::bundleID(process), QString::fromLatin1(c.bundleID)) << c.executable;
    }
}

TEST(MeetingIdentitiesTest, WindowsWithoutAKnownProcessAreKnownByClass)
{
    DesktopWindow window;
    window.className = QStringLiteral("firefox");
    EXPECT_EQ(MeetingIdentities::bundleID(window), QStringLiteral("org.mozilla.firefox"));
    window.className = QStringLiteral("Unknown");
    window.classInstance = QStringLiteral("google-chrome");
    // An unknown class name leaves the instance to decide.
    EXPECT_EQ(MeetingIdentities::bundleID(window), QStringLiteral("com.google.Chrome"));
    // This test's own process is no browser, so the class still decides.
    window.pid = static_cast<int>(QCoreApplication::applicationPid());
    EXPECT_EQ(MeetingIdentities::bundleID(window), QStringLiteral("com.google.Chrome"));
}

TEST(MeetingIdentitiesTest, AppIdsComeFromTheSessionUnitOfTheProcess)
{
    // The app id comes from the final part of the path. The app- prefix is dropped, along with a
    // flatpak-, gnome- or kde- part, a trailing -number.scope or @instance.service, and \x2d
    // escapes, which become dashes. A session scope or empty text gives no id.
    const std::pair<const char*, const char*> cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-com.slack.Slack-91342.scope\n",
         "com.slack.Slack"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-teams\\x2dfor\\x2dlinux-4242.scope\n",
         "teams-for-linux"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox-5678.scope\n", "firefox"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Maps@a1b2.service\n",
         "org.gnome.Maps"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-org.kde.konsole.service\n",
         "org.kde.konsole"},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", ""},
        {"", ""},
    };
    for (const auto& [cgroup, appId] : cases)
        EXPECT_EQ(ProcessInfo::appIdFromCgroup(QString::fromLatin1(cgroup)), QString::fromLatin1(appId)) << cgroup;
}
