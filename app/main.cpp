#include "app/MirvelApp.h"
#include "app/SingleInstance.h"
#include "library/Recording.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "views/common/AppIcon.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    QApplication::setDesktopFileName(QStringLiteral("mirvel"));
    Folders::preparePrivateFolders();
    // Every window carries it, for desktops that show the window's own icon.
    QApplication::setWindowIcon(applicationIcon());
    SingleInstance instance(Recording::recordingsDirectory());
    if (!instance.isPrimary()) {
        instance.activateRunning();
        return 0;
    }
    // Made only once this is the one running instance: reading may move an unreadable file aside.
    SettingsStore settings(SettingsStore::standardFilePath());
    MirvelApp app(settings);
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &MirvelApp::bringToFront);
    app.show();
    return QApplication::exec();
}
