#include "app/MirvelApp.h"
#include "app/SingleInstance.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "platform/DesktopKeyring.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "views/common/AppIcon.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    QApplication::setDesktopFileName(QStringLiteral("mirvel"));
    // Read here once; everything below is handed the folders and the keyring it works in.
    const UserFolders folders = UserFolders::ofThisSession();
    Folders::preparePrivateFolders(folders);
    // Every window carries it, for desktops that show the window's own icon.
    QApplication::setWindowIcon(applicationIcon());
    SingleInstance instance(RecordingStore::libraryFolderIn(folders));
    if (!instance.isPrimary()) {
        instance.activateRunning();
        return 0;
    }
    // Made only once this is the one running instance: reading may move an unreadable file aside.
    SettingsStore settings(SettingsStore::standardFilePath(folders));
    DesktopKeyring keyring(KeyStore::service);
    MirvelApp app(settings, keyring, folders);
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &MirvelApp::bringToFront);
    app.show();
    return QApplication::exec();
}
