#include "views/settings/SettingsView.h"

#include "detection/MeetingDetector.h"
#include "languagemodels/MLXModelManager.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/ServiceHosts.h"
#include "platform/SystemLanguageModel.h"
#include "support/FakeModelHub.h"
#include "transcription/WhisperModelManager.h"
#include "views/settings/LocalModelRow.h"

#include "SettingsTestSupport.h"
#include "support/AppTestSupport.h"
#include "support/TestFolders.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QUrl>

namespace {
using SettingsWindowTest = SettingsTabTest;

// The settings window over model managers and a detector of its own.
struct ShownSettings {
    ShownSettings(SettingsStore& store, KeyStore& keys, ModelPreferences& prefs)
        : hub(http, store),
          whisperModels(hub, store, TestSupport::folders()),
          localModels(hub, TestSupport::folders()),
          detector(store),
          systemModel(SystemLanguageModel::ofThisSystem()),
          window(keys, whisperModels, localModels, detector, prefs, *systemModel)
    {
    }

    HttpClient http;
    ModelHubClient hub;
    WhisperModelManager whisperModels;
    MLXModelManager localModels;
    MeetingDetector detector;
    const std::unique_ptr<SystemLanguageModel> systemModel;
    SettingsView window;
};
}

TEST_F(SettingsWindowTest, TabsInOrderStartingOnTheFirst)
{
    ShownSettings shown(store, keys, prefs);
    SettingsView& window = shown.window;
    window.resize(640, 540);
    const QStringList expected{"Engines & Keys", "Recording", "Transcription", "Notes", "Detection", "Storage"};
    ASSERT_EQ(window.tabs()->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(window.tabs()->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")), expected[i]);
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_GE(window.minimumWidth(), 640);
    EXPECT_GE(window.minimumHeight(), 540);

    // Pictures of every tab for looking over the layout by eye.
    const QString shots = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
    prefs.setNotesEngine(NotesEngine::mlxQwen3_4B);
    window.show();
    for (int i = 0; i < window.tabs()->count(); ++i) {
        window.tabs()->setCurrentIndex(i);
        TestSupport::pump(30);
        window.grab().save(shots + QStringLiteral("/settings-%1.png").arg(i));
    }
}

// A model downloading at full speed, in the pieces a fast line delivers, while
// Settings shows its models: every row stays the same widget at the same
// place, scrolled as it was, while the download runs and once it ended; the
// rows hear of the download a few times a second, not once per piece; and the
// progress names the host it comes from.
TEST_F(SettingsWindowTest, AFastDownloadMovesNothingAndRebuildsNothing)
{
    FakeApiServer server;
    store.setString(ServiceHosts::settingsKey(ServiceHosts::Service::modelHub), server.baseUrl());
    constexpr std::size_t size = 24u << 20;  // 384 pieces in half a second
    FakeModelHub::serveWithWeights(server, "openai/whisper-base",
                                   {{"config.json", "{}"}, {"vocab.json", "{}"}, {"added_tokens.json", "{}"}},
                                   QByteArray(64 << 10, 'w'), size, 48u << 20);
    prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
    ShownSettings shown(store, keys, prefs);
    SettingsView& window = shown.window;
    WhisperModelManager& whisperModels = shown.whisperModels;
    window.resize(720, 560);
    window.tabs()->setCurrentIndex(2);
    window.show();
    TestSupport::pump(50);

    QWidget* transcription = window.tabs()->widget(2);
    QPointer<LocalModelRow> base;
    for (LocalModelRow* row : transcription->findChildren<LocalModelRow*>())
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == displayName(LocalWhisperModel::base))
                base = row;
    ASSERT_NE(base, nullptr);
    // Scrolled so the row that is clicked sits in the middle of the page.
    auto* page = transcription->findChild<QScrollArea*>();
    QScrollBar* scroll = page->verticalScrollBar();
    scroll->setValue(base->mapTo(page->widget(), QPoint(0, 0)).y() - 100);
    const int scrolled = scroll->value();
    ASSERT_GT(scrolled, 0);
    TestSupport::pump(20);
    QList<QWidget*> watched;
    for (LocalModelRow* row : transcription->findChildren<LocalModelRow*>())
        watched.append(row);
    PlaceWatch watch(watched);
    QList<QPointer<QLabel>> storageLabels;
    for (QLabel* label : window.tabs()->widget(5)->findChildren<QLabel*>())
        storageLabels.append(label);

    int reports = 0;
    QObject::connect(&whisperModels, &WhisperModelManager::statesChanged, [&reports] { ++reports; });
    const QString caption = QStringLiteral("Downloading from %1…").arg(QUrl(server.baseUrl()).authority());
    bool captionShown = false;
    QTimer captionWatch;
    QObject::connect(&captionWatch, &QTimer::timeout, [&] {
        if (!base || captionShown)
            return;
        for (QLabel* label : base->findChildren<QLabel*>())
            captionShown = captionShown || (label->isVisible() && label->text() == caption);
        if (captionShown)
            shoot(window, QStringLiteral("transcription-during-download"));
    });
    captionWatch.start(10);
    shoot(window, QStringLiteral("transcription-before-download"));
    QElapsedTimer clock;
    clock.start();
    button(*base, QStringLiteral("Download"))->click();
    using Kind = WhisperModelManager::DownloadState::Kind;
    ASSERT_TRUE(AppTest::waitUntil(
        [&] { return whisperModels.state(LocalWhisperModel::base).kind != Kind::downloading; }, 30000));
    const qint64 elapsed = clock.elapsed();
    TestSupport::pump(100);

    EXPECT_EQ(whisperModels.state(LocalWhisperModel::base).kind, Kind::downloaded);
    EXPECT_EQ(watch.firstChange(), "");
    EXPECT_EQ(scroll->value(), scrolled);
    EXPECT_TRUE(captionShown) << caption.toStdString();
    // The start, every tenth of a second or so, and the end.
    EXPECT_LE(reports, elapsed / 100 + 4) << elapsed << " ms";
    EXPECT_TRUE(std::all_of(storageLabels.cbegin(), storageLabels.cend(), [](const QPointer<QLabel>& label) { return !label.isNull(); }));
    shoot(window, QStringLiteral("transcription-after-download"));
    window.tabs()->setCurrentIndex(5);
    shoot(window, QStringLiteral("storage-after-download"));
}
