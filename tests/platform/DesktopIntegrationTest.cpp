#include "platform/desktop/FileManager.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
// A file manager on the test's private session bus, noting what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

TEST(FileManagerTest, ShowsTheFileSelectedThroughTheFileManagerService)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager fileManager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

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
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown.first()).toLocalFile(), file);
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
}

}

#include "DesktopIntegrationTest.moc"
