#include "app/MirvelRun.h"

#include "app/EngineLines.h"
#include "app/MirvelApp.h"
#include "app/SingleInstance.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "platform/DesktopKeyring.h"
#include "platform/Diagnostics.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "views/common/AppIcon.h"

#include <QApplication>
#include <QThreadPool>

int runMirvel(const std::function<void(MirvelApp&)>& started)
{
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    QApplication::setDesktopFileName(QStringLiteral("mirvel"));
    logEngineLines();
    // Read here once; everything below is handed the folders and the keyring it works in.
    const UserFolders folders = UserFolders::ofThisSession();
    Folders::preparePrivateFolders(folders);
    // Every window carries it, for desktops that show the window's own icon.
    QApplication::setWindowIcon(applicationIcon());
    SingleInstance instance(RecordingStore::libraryFolderIn(folders));
    if (!instance.isPrimary() && instance.activateRunning())
        return 0;
    if (!instance.isPrimary()) {
        Diagnostics::error(QStringLiteral("app"),
                           QStringLiteral("Another Mirvel holds the library and does not answer; not starting."));
        return 1;
    }
    int status = 0;
    {
        // Made only once this is the one running instance: reading may move an unreadable file aside.
        SettingsStore settings(SettingsStore::standardFilePath(folders));
        DesktopKeyring keyring(KeyStore::service);
        MirvelApp app(settings, keyring, folders);
        QObject::connect(&instance, &SingleInstance::activationRequested, &app, &MirvelApp::bringToFront);
        QObject::connect(&app, &MirvelApp::quitting, &instance, &SingleInstance::stopAnswering);
        app.show();
        if (started)
            started(app);
        status = QApplication::exec();
        instance.stopAnswering();
    }
    // The managers told their engines to stop as they went; what those still
    // run ends on the worker pool within a step, and only then is the library
    // free for the next start.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
