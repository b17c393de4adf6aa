#include "views/settings/SettingsView.h"

#include "detection/MeetingDetector.h"
#include "languagemodels/MLXModelManager.h"
#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "platform/SystemLanguageModel.h"
#include "transcription/WhisperModelManager.h"

#include "SettingsTestSupport.h"
#include "support/TestFolders.h"

#include <QTabWidget>

namespace {
using SettingsWindowTest = SettingsTabTest;
}

TEST_F(SettingsWindowTest, TabsInOrderStartingOnTheFirst)
{
    HttpClient http;
    ModelHubClient hub(http, store);
    WhisperModelManager whisperModels(hub, store, TestSupport::folders());
    MLXModelManager localModels(hub, TestSupport::folders());
    MeetingDetector detector(store);
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    SettingsView window(keys, whisperModels, localModels, detector, prefs, *systemModel);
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
