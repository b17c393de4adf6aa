/*
 * Tests how WhisperModelManager finds installed Whisper models: it scans its model folder, records
 * each found model's folder in the settings as a file URL under one key, and reports each model's
 * state and size on disk. Each test starts from an empty folder and an empty stored map, then
 * constructs a manager, which scans at once; refresh rescans after the files change, deleteModel
 * removes a model's folder, and download is awaited to its end.
 */
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"
#include "transcription/WhisperModelManager.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
using State = WhisperModelManager::DownloadState;

const QString pathsKey = QStringLiteral("whisperInstalledPaths");

QString modelPath(const QString& relative)
{
    return WhisperModelManager::modelFolder() + u'/' + relative;
}

class WhisperModelManagerTest : public ::testing::Test {
protected:
    // Both the folder and the stored map outlive a test, so each is cleared before the manager
    // under test reads them.
    void SetUp() override
    {
        QDir(WhisperModelManager::modelFolder()).removeRecursively();
        SettingsStore::standard().remove(pathsKey);
    }
};
}

TEST_F(WhisperModelManagerTest, FindsModelsOnDiskAndRecordsTheirFolders)
{
    // One model found by the scan, nested as a download leaves it; one folder
    // holding only hidden files; a stored entry of an unknown model.
    TestSupport::writeFile(modelPath(QStringLiteral("hub/repo/openai_whisper-base/weights.bin")), QByteArray(1000, 'w'));
    // Base's size on disk sums its files: 1000 bytes of weights plus the 2 bytes of "{}" give the
    // 1002 expected below.
    TestSupport::writeFile(modelPath(QStringLiteral("hub/repo/openai_whisper-base/config.json")), "{}");
    // A folder whose only file is hidden counts as not downloaded, with size 0.
    TestSupport::writeFile(modelPath(QStringLiteral("openai_whisper-tiny/.partial")), "x");
    SettingsStore::standard().setMap(pathsKey, QJsonObject{{QStringLiteral("whisper-giant"), QStringLiteral("file:///tmp")}});

    WhisperModelManager manager;
    EXPECT_TRUE(QDir(WhisperModelManager::modelFolder()).exists());
    EXPECT_EQ(manager.state(LocalWhisperModel::base), State::of(State::Kind::downloaded));
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::base), 1002);
    EXPECT_EQ(manager.state(LocalWhisperModel::tiny), State::of(State::Kind::notDownloaded));
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::tiny), 0);
    EXPECT_EQ(manager.states().size(), 5);

    const QJsonObject stored = SettingsStore::standard().mapValue(pathsKey).value();
    // The stored map is rewritten from the scan: the unknown model's entry is gone, and the found
    // model is recorded under its folder name as the URL of the nested folder that holds its
    // files, not of the model folder's root.
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("openai_whisper-base")});
    EXPECT_EQ(QUrl(stored.value(QStringLiteral("openai_whisper-base")).toString()).toLocalFile(),
              modelPath(QStringLiteral("hub/repo/openai_whisper-base")));
}

TEST_F(WhisperModelManagerTest, RefreshForgetsAnEmptiedFolderAndDeleteRemovesTheModel)
{
    const QString folder = modelPath(QStringLiteral("elsewhere/openai_whisper-small"));
    TestSupport::writeFile(folder + QStringLiteral("/model.bin"), "abc");
    SettingsStore::standard().setMap(pathsKey, QJsonObject{{QStringLiteral("openai_whisper-small"),
                                                            QUrl::fromLocalFile(folder).toString()}});
    WhisperModelManager manager;
    ASSERT_TRUE(manager.isInstalled(LocalWhisperModel::small));

    // Emptying the recorded folder makes the next refresh drop the model from its state, its
    // installed paths and the stored map alike.
    QFile::remove(folder + QStringLiteral("/model.bin"));
    manager.refresh();
    EXPECT_EQ(manager.state(LocalWhisperModel::small), State::of(State::Kind::notDownloaded));
    EXPECT_FALSE(manager.installedPaths().contains(LocalWhisperModel::small));
    EXPECT_TRUE(SettingsStore::standard().mapValue(pathsKey).value().isEmpty());

    // A model placed straight under the model folder is found by the scan without any stored
    // entry.
    TestSupport::writeFile(modelPath(QStringLiteral("openai_whisper-small/model.bin")), "abcdef");
    manager.refresh();
    ASSERT_EQ(manager.state(LocalWhisperModel::small), State::of(State::Kind::downloaded));
    manager.deleteModel(LocalWhisperModel::small);
    EXPECT_FALSE(QDir(modelPath(QStringLiteral("openai_whisper-small"))).exists());
    EXPECT_EQ(manager.state(LocalWhisperModel::small), State::of(State::Kind::notDownloaded));
    EXPECT_EQ(manager.diskSizes().value(LocalWhisperModel::small), 0);
}

TEST_F(WhisperModelManagerTest, DownloadEndsInAFailureWithAMessage)
{
    WhisperModelManager manager;
    QCoro::waitFor(manager.download(LocalWhisperModel::medium));
    const State state = manager.state(LocalWhisperModel::medium);
    EXPECT_EQ(state.kind, State::Kind::failed);
    EXPECT_FALSE(state.message.isEmpty());
    // Once the download has ended, no model is left marked as downloading.
    EXPECT_FALSE(manager.isAnyDownloading());
}
