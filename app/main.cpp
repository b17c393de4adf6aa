#include "app/MirvelApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirvel"));
    MirvelApp app;
    app.show();
    return QApplication::exec();
}
