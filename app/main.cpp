#include "app/MirvelApp.h"
#include "app/SingleInstance.h"
#include "library/Recording.h"
#include "platform/Folders.h"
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
    MirvelApp app;
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &MirvelApp::bringToFront);
    app.show();
    return QApplication::exec();
}
