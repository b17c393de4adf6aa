#include "views/common/FolderNotice.h"

#include <QCoreApplication>
#include <QMessageBox>

QMessageBox* openFolderNotice(QWidget* parent, const QString& message, const QString& folder)
{
    //: Title of the notice shown when no file manager can show some files
    auto* notice = new QMessageBox(QMessageBox::Information, QCoreApplication::translate("FolderNotice", "Show in Files"),
                                   message, QMessageBox::Ok, parent);
    //: Second line of that notice; %1 is the folder, shown so it can be copied
    notice->setInformativeText(QCoreApplication::translate("FolderNotice", "They are in this folder:\n%1").arg(folder));
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();
    return notice;
}
