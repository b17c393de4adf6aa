/*
 * Empties the library folder before each test, builds and shows the main window once on first
 * request, and saves meetings, returning the store's own copy.
 */
#include "ShellFixture.h"

#include "support/AppTestSupport.h"
#include "support/TestFolders.h"

#include <QDir>

void ShellFixture::SetUp()
{
    QDir(store.libraryFolder()).removeRecursively();
}

ContentView& ShellFixture::window()
{
    if (!m_window) {
        m_window = std::make_unique<ContentView>(shared);
        m_window->show();
    }
    return *m_window;
}

Recording ShellFixture::saved(const QString& title)
{
    Recording recording = AppTest::meeting(title, QDateTime::currentDateTimeUtc().addSecs(-600), 300);
    store.save(recording);
    return *store.recording(recording.id);
}
