#include "platform/desktop/FileManager.h"
#include "support/FakeFileManager.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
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
    bool unavailable = false;
    showFileInFileManager(file, folder.path(), [&unavailable] { unavailable = true; });
    QElapsedTimer timer;
    timer.start();
    while (fileManager.shown.isEmpty() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown.first()).toLocalFile(), file);
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
    EXPECT_FALSE(unavailable);
}

// No file manager on the bus and nothing on the PATH to open a folder with:
// the caller hears of it and can say where the folder is.
TEST(FileManagerTest, SaysSoWhenNothingCanShowTheFolder)
{
    QTemporaryDir folder;
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    EXPECT_FALSE(openFolder(folder.path()));
    bool unavailable = false;
    showFileInFileManager(folder.filePath(QStringLiteral("recording.m4a")), folder.path(),
                          [&unavailable] { unavailable = true; });
    QElapsedTimer timer;
    timer.start();
    while (!unavailable && timer.elapsed() < 7000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(unavailable);
}

}

