#include "app/MirvelApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    QApplication::setDesktopFileName(QStringLiteral("mirvel"));
    MirvelApp app;
    app.show();
    return QApplication::exec();
}
