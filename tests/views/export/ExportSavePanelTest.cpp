/*
 * Tests for presentSavePanel, which opens a save dialog on a shown window and returns a task. Each
 * test finds that dialog among the window's children, saves or cancels it, and only then waits on
 * the task. It then checks the path the task returns, the bytes written and any message box left
 * on the window. SetUp creates the documents folder because the dialog is expected to open there.
 * The dialog is answered before QCoro::waitFor because the task's result depends on that answer.
 */
#include "export/ExportTestData.h"

#include "export/ExportWriter.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"
#include "views/export/ExportSavePanel.h"

#include <QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ExportTestData;

namespace {
class ExportSavePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBritishLocale();
        // QDir::canonicalPath() of a folder that does not exist is empty. Without this line the
        // directory check in the first test would compare two empty strings and prove nothing.
        QDir().mkpath(Folders::documents());
        window.resize(900, 640);
        window.show();
    }

    // The dialog the running task opened on the window.
    QFileDialog* openDialog() const
    {
        const auto dialogs = window.findChildren<QFileDialog*>();
        // Exactly one dialog is expected. When there is none it returns nullptr, so each caller
        // asserts on it before using it.
        EXPECT_EQ(dialogs.size(), 1);
        return dialogs.isEmpty() ? nullptr : dialogs.constFirst();
    }

    // The dialog's own Save or Cancel (its accept() checks the name like the button does).
    static void press(QFileDialog* dialog, QDialog::DialogCode code)
    {
        QDialog* base = dialog;
        if (code == QDialog::Accepted)
            base->accept();
        else
            base->reject();
    }

    // Where the screenshots go for a person to look at.
    static void saveShot(QWidget* widget, const QString& name)
    {
        // With the variable unset or empty, no picture is saved and the test runs the same.
        const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    QWidget window;
    // Destroying the QTemporaryDir removes it, so files the tests write into it do not outlast the
    // fixture.
    QTemporaryDir folder;
};
}

TEST_F(ExportSavePanelTest, ProposesTheTitleAndWritesTheChosenFormatWhereTheUserSaves)
{
    Recording recording = fullMeeting();
    // The colon, slash and question mark each become an underscore in the proposed name, while the
    // space is kept. So this title gives "Q3_ plan_budget_.md".
    recording.title = QStringLiteral("Q3: plan/budget?");
    // The same sections value and format are passed to exportBytes below, so the saved file can be
    // compared byte for byte.
    auto task = presentSavePanel(&window, recording, ExportSections::fromInt(7), ExportFormat::markdown);

    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Meeting"));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileType), QStringLiteral("Export to Markdown (.md)"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(dialog->nameFilters().size(), 1);
    EXPECT_TRUE(dialog->nameFilters().constFirst().endsWith(QStringLiteral("(*.md)")));
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(Folders::documents()).canonicalPath());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().constFirst()).fileName(), QStringLiteral("Q3_ plan_budget_.md"));
    saveShot(dialog, QStringLiteral("export-save-dialog"));

    // A name typed without extension gets the format's.
    dialog->setDirectory(folder.path());
    // The name "plan" is typed in the temporary folder, so the expected result is folder/plan.md.
    dialog->selectFile(QStringLiteral("plan"));
    press(dialog, QDialog::Accepted);
    // waitFor runs the event loop until the task ends and gives back its optional path.
    const std::optional<QString> written = QCoro::waitFor(task);

    const QString expectedPath = folder.filePath(QStringLiteral("plan.md"));
    ASSERT_EQ(written, expectedPath);
    EXPECT_EQ(TestSupport::readFile(expectedPath),
              exportBytes(recording, ExportSections::fromInt(7), ExportFormat::markdown));
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
}

TEST_F(ExportSavePanelTest, CancellingWritesNothing)
{
    // The file list is taken before the panel opens, so any file a cancel wrote would show up as a
    // difference.
    const QStringList before = QDir(Folders::documents()).entryList(QDir::Files);
    auto task = presentSavePanel(&window, fullMeeting(), ExportSections::fromInt(15), ExportFormat::docx);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    press(dialog, QDialog::Rejected);
    // Cancelling gives nullopt rather than a path.
    EXPECT_EQ(QCoro::waitFor(task), std::nullopt);
    EXPECT_EQ(QDir(Folders::documents()).entryList(QDir::Files), before);
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
}

TEST_F(ExportSavePanelTest, AFailedWriteTellsTheUserWhy)
{
    auto task = presentSavePanel(&window, fullMeeting(), ExportSections::fromInt(5), ExportFormat::rtf);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The subfolder never exists inside the temporary folder, so writing to this path fails.
    const QString missing = folder.filePath(QStringLiteral("removed meanwhile/Weekly sync.rtf"));
    dialog->selectFile(missing);
    press(dialog, QDialog::Accepted);
    EXPECT_EQ(QCoro::waitFor(task), std::nullopt);
    EXPECT_FALSE(QFile::exists(missing));

    const auto boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.constFirst()->isVisible());
    EXPECT_TRUE(boxes.constFirst()->text().startsWith(QStringLiteral("Couldn't export: ")))
        << boxes.constFirst()->text().toStdString();
    // The message must carry a reason after the prefix, not the prefix alone.
    EXPECT_GT(boxes.constFirst()->text().size(), QStringLiteral("Couldn't export: ").size());
    saveShot(boxes.constFirst(), QStringLiteral("export-failure"));
}
