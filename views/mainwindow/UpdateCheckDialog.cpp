#include "views/mainwindow/UpdateCheckDialog.h"

#include "BuildConfig.h"
#include "views/common/TextStyle.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

QCoro::Task<> showUpdateCheck(UpdaterManager& updater, QWidget* window)
{
    QPointer<QWidget> owner = window;
    auto checking = updater.check(QStringLiteral(MIRVEL_VERSION_TEXT));
    const UpdaterManager::CheckResult result = co_await checking;
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    //: Title of the update check's answer
    box->setWindowTitle(UpdaterManager::tr("Check for Updates"));
    switch (result.kind) {
    case UpdaterManager::CheckResult::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        //: Update check: no newer version
        box->setText(UpdaterManager::tr("Mirvel is up to date."));
        //: Update check: no newer version; %1 is the running version
        setPlainInformativeText(box,
                                UpdaterManager::tr("You have the newest version, %1.").arg(QStringLiteral(MIRVEL_VERSION_TEXT)));
        break;
    case UpdaterManager::CheckResult::Kind::newerAvailable: {
        box->setIcon(QMessageBox::Information);
        //: Update check: a newer version exists; %1 is its version
        box->setText(UpdaterManager::tr("Mirvel %1 is available.").arg(result.version));
        //: Update check: a newer version exists; %1 is the running version
        setPlainInformativeText(box, UpdaterManager::tr("You have version %1. Update Mirvel through your package manager "
                                                        "or from the download page.")
                                         .arg(QStringLiteral(MIRVEL_VERSION_TEXT)));
        if (!result.url.isEmpty()) {
            //: Update check: opens the download page in the browser
            QPushButton* open = box->addButton(UpdaterManager::tr("Open Download Page"), QMessageBox::AcceptRole);
            const QUrl page = result.url;
            QObject::connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
        }
        break;
    }
    case UpdaterManager::CheckResult::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        //: Update check failed
        box->setText(UpdaterManager::tr("Mirvel could not check for updates."));
        setPlainInformativeText(box, result.message);
        break;
    }
    box->addButton(QMessageBox::Ok);
    box->open();
}
