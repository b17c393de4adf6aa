#include "app/MirvelApp.h"
#include "app/SingleInstance.h"
#include "library/Recording.h"
#include "platform/Folders.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    QApplication::setDesktopFileName(QStringLiteral("mirvel"));
    Folders::preparePrivateFolders();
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
