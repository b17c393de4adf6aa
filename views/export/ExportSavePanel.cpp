/*
 * Asks for a save location for one export, then writes the file off the main thread and reports an
 * export failure in a warning box. presentSavePanel runs the whole flow: makeSaveDialog sets up
 * and opens the dialog, the coroutine waits for it to finish, and showExportFailure runs only when
 * writeExport throws ExportError.
 */
#include "views/export/ExportSavePanel.h"

#include "export/ExportError.h"
#include "export/ExportWriter.h"
#include "export/FileNames.h"
#include "platform/Background.h"
#include "platform/Folders.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace {
QFileDialog* makeSaveDialog(QWidget* parent, const QString& title, ExportFormat format)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowTitle(QCoreApplication::translate("ExportSavePanel", "Export Meeting"));
    // A file dialog has no message line; the type row says what is being exported.
    dialog->setLabelText(QFileDialog::FileType,
                        QCoreApplication::translate("ExportSavePanel", "Export to %1").arg(displayName(format)));
    const QString extension = fileExtension(format);
    // When the extension has no known content type, the dialog gets no name filter, but the
    // default suffix below still applies.
    if (const std::optional<QMimeType> type = contentType(extension))
        dialog->setNameFilter(type->comment() + QStringLiteral(" (*.") + extension + u')');
    dialog->setDefaultSuffix(extension);
    const QString documents = Folders::documents();
    // Falls back to the home folder when the documents folder does not exist on disk.
    dialog->setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    dialog->selectFile(proposedFileName(title, format));
    return dialog;
}

void showExportFailure(QWidget* parent, const QString& reason)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QCoreApplication::translate("ExportSavePanel", "Couldn't export: %1").arg(reason));
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
}
}

QCoro::Task<std::optional<QString>> presentSavePanel(QWidget* parent, Recording recording, ExportSections selection,
                                                     ExportFormat format)
{
    // Guards the failure box, which comes after two awaits; by then `parent` may have been
    // destroyed.
    const QPointer<QWidget> owner(parent);
    const QPointer<QFileDialog> dialog(makeSaveDialog(parent, recording.title, format));
    dialog->open();
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await closed;
    // The dialog can be gone by the time this resumes; then nothing is read and nothing is
    // written.
    if (!dialog)
        co_return std::nullopt;
    // Read before deleteLater, which only schedules the deletion, so the dialog is still valid
    // here.
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;

    const QString path = chosen.constFirst();
    try {
        // Everything the background job needs is captured by value, so it does not depend on the
        // coroutine's locals.
        auto write = runInBackground([recording, selection, format, path] {
            writeExport(recording, selection, format, path);
        });
        co_await write;
    } catch (const ExportError& error) {
        if (owner)
            showExportFailure(owner, error.message());
        co_return std::nullopt;
    }
    co_return path;
}
