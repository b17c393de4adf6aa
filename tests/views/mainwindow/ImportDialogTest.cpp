// The import's open dialog, accepted from inside the event loop as a click
// on its Import button does, from each control that opens it.
#include "ShellFixture.h"
#include "support/AppTestSupport.h"

#include "platform/Folders.h"
#include "support/MediaInspection.h"
#include "views/mainwindow/ImportButton.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Returns the first visible top-level QFileDialog, or nullptr when there is none, so waitUntil can
// poll it. A closed dialog may still exist, and the visibility check skips it.
QFileDialog* openFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Finds the first push button under owner whose text matches exactly, or returns nullptr.
QPushButton* buttonLabelled(const QWidget* owner, const QString& text)
{
    for (QPushButton* button : owner->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

class ImportDialogTest : public ShellFixture {};

TEST_F(ImportDialogTest, AcceptingTheDialogImportsTheChosenFile)
{
    QDir().mkpath(Folders::documents());
    const QString media = QDir(Folders::documents()).filePath("Standup.m4a");
    // Writes a one-second sine tone encoded as AAC, so the import has real audio to read.
    MediaInspection::makeMedia(media, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
    struct Opener {
        const char* name;
        std::function<void(ContentView&)> open;
    };
    // Both controls must lead to the same dialog, opened in the documents folder.
    const Opener openers[] = {
        {"toolbar button", [](ContentView& window) { window.importButton()->click(); }},
        {"empty detail view", [](ContentView& window) { buttonLabelled(&window, "Import audio or video…")->click(); }},
    };
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name);
        // Each pass compares against the id imported before it, so the second pass is not
        // satisfied by the first pass's import.
        const std::optional<QUuid> before = importer.lastImportedId();
        opener.open(window());
        ASSERT_TRUE(AppTest::waitUntil([] { return openFileDialog() != nullptr; }));
        QFileDialog* dialog = openFileDialog();
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(Folders::documents()).canonicalPath());
        dialog->selectFile(media);
        QPushButton* accept = buttonLabelled(dialog, "Import");
        ASSERT_NE(accept, nullptr);
        // A zero-delay timer defers the click into the event loop run by waitUntil, as a real
        // press arrives.
        QTimer::singleShot(0, accept, &QPushButton::click);

        ASSERT_TRUE(AppTest::waitUntil([&] { return importer.lastImportedId() != before; }))
            << "accepting the dialog imported nothing";
        const std::optional<Recording> imported = store.recording(*importer.lastImportedId());
        ASSERT_TRUE(imported);
        EXPECT_TRUE(imported->title.startsWith("Standup"));
        EXPECT_EQ(openFileDialog(), nullptr);
    }
}

TEST_F(ImportDialogTest, CancellingTheDialogImportsNothing)
{
    window().importButton()->click();
    ASSERT_TRUE(AppTest::waitUntil([] { return openFileDialog() != nullptr; }));
    QTimer::singleShot(0, openFileDialog(), &QDialog::reject);
    ASSERT_TRUE(AppTest::waitUntil([] { return openFileDialog() == nullptr; }));
    // The predicate is never true, so this only runs events for 200 ms. An import started late
    // would then show in the checks below.
    AppTest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(importer.status().kind, ImportManager::Status::Kind::idle);
    EXPECT_FALSE(importer.lastImportedId());
    EXPECT_TRUE(store.recordings().isEmpty());
}
}
