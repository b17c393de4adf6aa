#include "views/settings/SettingsForm.h"
#include "views/settings/StorageTab.h"

#include "languagemodels/MLXModelManager.h"
#include "platform/Folders.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "transcription/WhisperModelFiles.h"
#include "transcription/WhisperModelManager.h"

#include "SettingsTestSupport.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {
class StorageTabTest : public SettingsTabTest {
protected:
    void SetUp() override
    {
        SettingsTabTest::SetUp();
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
    }
    void TearDown() override
    {
        SettingsTabTest::TearDown();
        for (const QString& folder :
             MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_8B), true))
            QDir(folder).removeRecursively();
    }
    static void installModel(LocalWhisperModel model, qint64 bytes)
    {
        // The weights carry the size; the model's other files are empty.
        for (const QString& name : WhisperModelFiles::requiredFiles())
            TestSupport::writeFile(
                WhisperModelManager::modelFolderIn(TestSupport::folders()) + u'/' + rawValue(model) + u'/' + name,
                name == QLatin1String("model.safetensors") ? QByteArray(bytes, 'w') : QByteArray());
    }
    // What the tab shows, shown on screen or not.
    static QStringList texts(const QWidget& tab)
    {
        QStringList all;
        for (QLabel* label : tab.findChildren<QLabel*>())
            if (label->isVisibleTo(&tab))
                all.append(label->text());
        return all;
    }
    // Answers the confirmation that the next delete button opens.
    static void answerConfirmation(const QString& answer)
    {
        QTimer::singleShot(0, [answer] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                    for (QAbstractButton* choice : box->buttons()) {
                        if (choice->text() == answer)
                            choice->click();
                    }
                }
            }
        });
    }

    HttpClient http;
    ModelHubClient hub{http, store};
    MLXModelManager noLocalModels{hub, TestSupport::folders()};
};
}

TEST_F(StorageTabTest, SizeFormatting)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 MB"}, {1'500'000, "1.5 MB"}, {812'400'000, "812 MB"}, {1'620'000'000, "1.62 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatDiskSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(StorageTabTest, ListsDownloadedModelsWithTheTotalAndEmptyRowOtherwise)
{
    WhisperModelManager empty(hub, store, TestSupport::folders());
    {
        StorageTab tab(empty, noLocalModels);
        EXPECT_TRUE(texts(tab).contains(QStringLiteral("No Whisper models downloaded yet.")));
        EXPECT_TRUE(texts(tab).contains(QStringLiteral("0 MB")));
        EXPECT_TRUE(texts(tab).contains(QStringLiteral("No on-device notes models downloaded yet.")));
    }
    installModel(LocalWhisperModel::base, 2'000'000);
    installModel(LocalWhisperModel::small, 3'000'000);
    // Only the 8B Qwen3 model, where downloads land.
    const QString qwenFolder =
        MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_8B)).first();
    TestSupport::writeFile(qwenFolder + QStringLiteral("/model.safetensors"), QByteArray(4'000'000, 'q'));
    TestSupport::writeFile(qwenFolder + QStringLiteral("/config.json"), {});
    TestSupport::writeFile(qwenFolder + QStringLiteral("/tokenizer.json"), {});
    WhisperModelManager whisperModels(hub, store, TestSupport::folders());
    MLXModelManager localModels(hub, TestSupport::folders());
    StorageTab tab(whisperModels, localModels);
    const QStringList shown = texts(tab);
    EXPECT_TRUE(shown.contains(QStringLiteral("Qwen3 8B")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Qwen3 4B")));
    EXPECT_FALSE(shown.contains(QStringLiteral("No on-device notes models downloaded yet.")));
    qint64 total = localModels.diskSizes().value(MLXQwenVariant::qwen3_8B);
    for (qint64 bytes : whisperModels.diskSizes())
        total += bytes;
    EXPECT_TRUE(shown.contains(formatDiskSize(total)));
    EXPECT_TRUE(shown.contains(displayName(LocalWhisperModel::base)));
    EXPECT_TRUE(shown.contains(displayName(LocalWhisperModel::small)));
    EXPECT_FALSE(shown.contains(displayName(LocalWhisperModel::tiny)));
    EXPECT_FALSE(shown.contains(QStringLiteral("No Whisper models downloaded yet.")));
}

TEST_F(StorageTabTest, DeleteAsksFirstAndCancelKeepsTheModel)
{
    installModel(LocalWhisperModel::tiny, 1'000'000);
    WhisperModelManager whisperModels(hub, store, TestSupport::folders());
    StorageTab tab(whisperModels, noLocalModels);
    tab.show();

    answerConfirmation(QStringLiteral("&Cancel"));
    tab.findChild<QToolButton*>()->click();
    TestSupport::pump(50);
    EXPECT_TRUE(whisperModels.isInstalled(LocalWhisperModel::tiny));

    answerConfirmation(QStringLiteral("Delete"));
    tab.findChild<QToolButton*>()->click();
    TestSupport::pump(50);
    EXPECT_FALSE(whisperModels.isInstalled(LocalWhisperModel::tiny));
    const QStringList shown = texts(tab);
    EXPECT_TRUE(shown.contains(QStringLiteral("No Whisper models downloaded yet.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("0 MB")));
}

TEST_F(StorageTabTest, RowsRebuiltInAShownTabLeaveOutTheEmptyLines)
{
    installModel(LocalWhisperModel::tiny, 1'000'000);
    installModel(LocalWhisperModel::base, 2'000'000);
    const QString qwenFolder =
        MLXModelManager::candidateFoldersIn(TestSupport::folders(), repositoryID(MLXQwenVariant::qwen3_8B)).first();
    TestSupport::writeFile(qwenFolder + QStringLiteral("/config.json"), QByteArray("{}"));
    TestSupport::writeFile(qwenFolder + QStringLiteral("/tokenizer.json"), QByteArray("{}"));
    TestSupport::writeFile(qwenFolder + QStringLiteral("/model.safetensors"), QByteArray(4'000'000, 'q'));
    WhisperModelManager whisperModels(hub, store, TestSupport::folders());
    MLXModelManager localModels(hub, TestSupport::folders());
    StorageTab tab(whisperModels, localModels);
    tab.show();
    TestSupport::pump(20);

    answerConfirmation(QStringLiteral("Delete"));
    tab.findChild<QToolButton*>()->click();
    TestSupport::pump(50);

    ASSERT_FALSE(whisperModels.isInstalled(LocalWhisperModel::tiny));
    const QStringList shown = texts(tab);
    EXPECT_TRUE(shown.contains(displayName(LocalWhisperModel::base)));
    EXPECT_FALSE(shown.contains(QStringLiteral("No Whisper models downloaded yet.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Qwen3 8B")));
    EXPECT_FALSE(shown.contains(QStringLiteral("No on-device notes models downloaded yet.")));
}
