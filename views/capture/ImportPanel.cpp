#include "views/capture/ImportPanel.h"

#include "capture/ImportManager.h"
#include "platform/Folders.h"
#include "views/common/AwaitDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {
QString startFolder()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && videos != QDir::homePath() && QDir(videos).exists())
        return videos;
    return Folders::documents();
}
}

QCoro::Task<> presentImporter(ImportManager& importer, RecordingStore& store, QWidget* window)
{
    // Kept until its choice has been read; the dialog deletes nothing itself.
    QPointer<QFileDialog> dialog = new QFileDialog(window);
    const auto release = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    //: Window title of the file dialog that imports a media file
    dialog->setWindowTitle(QCoreApplication::translate("ImportPanel", "Choose an audio or video file to import as a meeting"));
    //: Confirm button of the import file dialog
    dialog->setLabelText(QFileDialog::Accept, QCoreApplication::translate("ImportPanel", "Import"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(startFolder());
    QStringList patterns;
    for (const QString& extension : ImportManager::supportedExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    patterns.sort();
    //: File-type filter of the import file dialog; %1 is the list of file patterns
    dialog->setNameFilters({QCoreApplication::translate("ImportPanel", "Audio and video files (%1)").arg(patterns.join(QLatin1Char(' '))),
                            //: File-type filter of the import file dialog that shows every file
                            QCoreApplication::translate("ImportPanel", "All files (*)")});
    dialog->setWindowModality(Qt::NonModal);
    const int result = co_await showDialog(*dialog);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return;
    const QString filePath = dialog->selectedFiles().first();
    auto importing = importer.importFile(filePath, store);
    co_await importing;
}
