#include "platform/desktop/FileManager.h"
#include "support/FakeFileManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
TEST(FileManagerTest, ShowsTheFileSelectedThroughTheFileManagerService)
{
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());

    QTemporaryDir folder;
    // A name a shell would misread reaches the file manager as one file URL.
    const QString file = folder.filePath(QStringLiteral("rec ording;$(touch x).mp4"));
    showFileInFileManager(file, folder.path());
    QElapsedTimer timer;
    timer.start();
    while (fileManager.shown.isEmpty() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown.first()).toLocalFile(), file);
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
}

}

