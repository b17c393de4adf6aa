/*
 * Maps the names Linux gives meeting apps and browsers onto the app ids detection uses. A table
 * from each Linux name to its app id is built once, on first use. The lookups try a program's or
 * window's names in a fixed order and return the first id found.
 */
#include "detection/MeetingIdentities.h"

#include <QHash>

namespace {
struct Identity {
    const char* bundleID;
    std::initializer_list<const char*> linuxNames;  // executables, window classes, app ids
};

const QHash<QString, QString>& identityTable()
{
    // Built in a static initializer, so the table is made once and then only read. insert
    // replaces, so a name listed under two ids would map to the later one.
    static const QHash<QString, QString> table = [] {
        const Identity identities[] = {
            {"us.zoom.xos", {"zoom", "ZoomLauncher", "us.zoom.Zoom"}},
            {"com.microsoft.teams2",
             {"teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux"}},
            {"com.microsoft.teams", {"teams", "Microsoft Teams - Preview"}},
            {"com.cisco.webex.meetings", {"webex", "CiscoCollabHost"}},
            {"com.tinyspeck.slackmacgap", {"slack", "Slack", "com.slack.Slack"}},
            {"org.mozilla.firefox",
             {"firefox", "firefox-esr", "firefox-bin", "Firefox", "Firefox-esr", "org.mozilla.firefox"}},
            // Chromium is Chrome's open-source build; it carries Chrome's name.
            {"com.google.Chrome",
             {"chrome", "google-chrome", "google-chrome-stable", "Google-chrome", "com.google.Chrome", "chromium",
              "Chromium", "chromium-browser", "org.chromium.Chromium"}},
            {"com.google.Chrome.canary",
             {"google-chrome-unstable", "google-chrome-beta", "Google-chrome-unstable", "Google-chrome-beta"}},
            {"com.microsoft.edgemac",
             {"msedge", "microsoft-edge", "microsoft-edge-stable", "Microsoft-edge", "com.microsoft.Edge"}},
            {"com.brave.Browser", {"brave", "brave-browser", "Brave-browser", "com.brave.Browser"}},
        };
        QHash<QString, QString> byName;
        for (const Identity& identity : identities) {
            for (const char* name : identity.linuxNames)
                byName.insert(QString::fromLatin1(name), QString::fromLatin1(identity.bundleID));
        }
        return byName;
    }();
    return table;
}
}

QString MeetingIdentities::bundleID(const QString& linuxIdentity)
{
    // Exact lookup; an unknown name gives an empty string.
    return identityTable().value(linuxIdentity);
}

QString MeetingIdentities::bundleID(const ProcessIdentity& process)
{
    // The desktop app id wins over the executable name when both are known.
    if (QString found = bundleID(process.appId); !found.isEmpty())
        return found;
    return bundleID(process.executableName);
}

QString MeetingIdentities::bundleID(const DesktopWindow& window)
{
    // A pid of zero or less means the owner is unknown, so the process lookup is skipped; a window
    // of class "Firefox" with no pid still maps to "org.mozilla.firefox".
    if (window.pid > 0) {
        if (const std::optional<ProcessIdentity> process = ProcessInfo::identity(window.pid)) {
            if (QString found = bundleID(*process); !found.isEmpty())
                return found;
        }
    }
    // Class name before class instance.
    if (QString found = bundleID(window.className); !found.isEmpty())
        return found;
    return bundleID(window.classInstance);
}
