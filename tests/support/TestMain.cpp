#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Each test process gets fresh XDG folders, so no test ever touches the user's
// real library, settings or documents, and tests cannot see each other's files.
int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    const QByteArray base = root.path().toUtf8();
    qputenv("MIRVEL_TEST_ROOT", base);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, base + "/" + name);
    qputenv("XDG_DOCUMENTS_DIR", base + "/Documents");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
