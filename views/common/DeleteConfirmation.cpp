#include "views/common/DeleteConfirmation.h"

#include "views/common/TextStyle.h"

#include <QMessageBox>
#include <QPushButton>

QMessageBox* openDeleteConfirmation(QWidget* parent, const QString& meetingTitle, std::function<void()> onDelete)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    //: Title of the confirmation before a meeting is deleted
    box->setText(QMessageBox::tr("Delete this recording?"));
    setPlainInformativeText(box,
                            //: Confirmation text before a meeting is deleted; %1 is the meeting's title
                            QMessageBox::tr("\"%1\" will be permanently removed from disk. This cannot be undone.")
                                .arg(meetingTitle));
    //: Confirmation button that deletes the meeting
    QPushButton* remove = box->addButton(QMessageBox::tr("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [remove, onDelete](QAbstractButton* clicked) {
        if (clicked == remove)
            onDelete();
    });
    box->open();
    return box;
}
