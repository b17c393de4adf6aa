#include "views/settings/LocalModelRow.h"
#include "views/settings/NotesTab.h"
#include "views/settings/TranscriptionTab.h"

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "transcription/WhisperModelManager.h"

#include "SettingsTestSupport.h"
#include "support/TestFolders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>

namespace {
class TranscriptionTabTest : public SettingsTabTest {
protected:
    void SetUp() override
    {
        SettingsTabTest::SetUp();
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
    }
    QList<LocalModelRow*> rows(const QWidget& tab)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tab.findChildren<LocalModelRow*>();
    }
    static bool selected(LocalModelRow* row) { return row->findChild<QRadioButton*>()->isChecked(); }

    HttpClient http;
    ModelHubClient hub{http, store};
    WhisperModelManager whisperModels{hub, store, TestSupport::folders()};
};

using NotesTabTest = SettingsTabTest;
}

TEST_F(TranscriptionTabTest, ModelsShowOnlyForTheLocalSource)
{
    const struct {
        const char* source;
        bool shown;
    } cases[] = {{"openAIAPI", false}, {"whisperOnMars", false}, {"localWhisper", true}};
    for (const auto& c : cases) {
        prefs.setRawSource(QString::fromUtf8(c.source));
        TranscriptionTab tab(prefs, whisperModels);
        EXPECT_EQ(rows(tab).size(), c.shown ? 5 : 0) << c.source;
        if (c.shown) {
            tab.resize(720, 900);
            shoot(tab, QStringLiteral("transcription"));
        }
    }
}

TEST_F(TranscriptionTabTest, UnknownModelShowsLargeTurboSelectedAndSelectingStoresWithoutDownloading)
{
    prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
    prefs.setRawLocalModel(QStringLiteral("whisper-giant"));
    TranscriptionTab tab(prefs, whisperModels);
    QList<LocalModelRow*> shown = rows(tab);
    ASSERT_EQ(shown.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(selected(shown[i]), i == 4);
    EXPECT_EQ(prefs.rawLocalModel(), QStringLiteral("whisper-giant"));

    shown[3]->findChild<QRadioButton*>()->click();
    EXPECT_EQ(prefs.rawLocalModel(), QStringLiteral("openai_whisper-medium"));
    EXPECT_FALSE(whisperModels.isAnyDownloading());
    shown = rows(tab);
    EXPECT_TRUE(selected(shown[3]));
    EXPECT_FALSE(selected(shown[4]));
    EXPECT_NE(button<QPushButton>(*shown[3], QStringLiteral("Download")), nullptr);
}

TEST_F(TranscriptionTabTest, NameMatchingIsDisabledWithoutDiarizationAndKeepsItsValue)
{
    prefs.setSpeakerAutoIdentify(false);
    TranscriptionTab tab(prefs, whisperModels);
    auto* matching = button<QCheckBox>(tab, QStringLiteral("Match speakers to real names (AI)"));
    ASSERT_NE(matching, nullptr);
    EXPECT_FALSE(matching->isEnabled());
    EXPECT_FALSE(matching->isChecked());
    button<QCheckBox>(tab, QStringLiteral("Identify speakers (diarization)"))->click();
    EXPECT_TRUE(prefs.diarizationEnabled());
    EXPECT_TRUE(matching->isEnabled());
    EXPECT_FALSE(matching->isChecked());
}

TEST_F(TranscriptionTabTest, RowTables)
{
    // What each model's files weigh on the hub, weights and tokenizer together.
    const std::pair<LocalWhisperModel, const char*> sizes[] = {
        {LocalWhisperModel::tiny, "~150 MB"},   {LocalWhisperModel::base, "~290 MB"},
        {LocalWhisperModel::small, "~970 MB"},  {LocalWhisperModel::medium, "~3.1 GB"},
        {LocalWhisperModel::largeV3Turbo, "~1.6 GB"},
    };
    for (const auto& [model, size] : sizes)
        EXPECT_EQ(downloadSize(model), QString::fromUtf8(size)) << rawValue(model).toStdString();
    const std::pair<double, int> percents[] = {{0, 0}, {0.5, 50}, {0.999, 99}, {1.0, 100}};
    for (const auto& [fraction, percent] : percents)
        EXPECT_EQ(LocalModelRow::wholePercent(fraction), percent) << fraction;
}

TEST_F(TranscriptionTabTest, ARunningDownloadsButtonCancelsIt)
{
    using State = WhisperModelManager::DownloadState;
    int downloads = 0;
    int cancels = 0;
    const LocalModelRow::Actions actions{[] {}, [&downloads] { ++downloads; }, [&cancels] { ++cancels; }, [] {}};

    LocalModelRow running(LocalWhisperModel::tiny, true, State::downloading(0.4), 0, std::nullopt, true, actions);
    EXPECT_EQ(button(running, QStringLiteral("Download")), nullptr);
    ASSERT_NE(button(running, QStringLiteral("Cancel")), nullptr);
    running.resize(680, 130);
    shoot(running, QStringLiteral("transcription-row-downloading"));
    button(running, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(cancels, 1);

    LocalModelRow failed(LocalWhisperModel::tiny, true, State::failed(QStringLiteral("There isn't enough free space")), 0,
                         std::nullopt, false, actions);
    EXPECT_EQ(button(failed, QStringLiteral("Cancel")), nullptr);
    button(failed, QStringLiteral("Download"))->click();
    EXPECT_EQ(downloads, 1);
}

TEST_F(NotesTabTest, FreshSettingsShowDefaultsAndChoicesAreStored)
{
    NotesTab tab(prefs);
    auto* language = tab.findChild<QComboBox*>();
    auto* autoNotes = button<QCheckBox>(tab, QStringLiteral("Generate notes automatically after each recording"));
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Briefing"))->isChecked());
    EXPECT_EQ(language->currentText(), QStringLiteral("Match transcription"));
    EXPECT_FALSE(autoNotes->isChecked());
    tab.resize(720, 700);
    shoot(tab, QStringLiteral("notes"));

    button(tab, QStringLiteral("Key takeaways"))->click();
    language->activated(language->findText(QStringLiteral("Deutsch")));
    autoNotes->click();
    EXPECT_EQ(store.stringValue(QStringLiteral("notesTemplate")), QStringLiteral("keyTakeaways"));
    EXPECT_EQ(store.stringValue(QStringLiteral("notesLanguageOverride")), QStringLiteral("german"));
    EXPECT_EQ(store.boolValue(QStringLiteral("autoGenerateNotes")), true);
    for (const char* name : {"Español", "Português", "Français"})
        EXPECT_GE(language->findText(QString::fromUtf8(name)), 0) << name;
}

TEST_F(NotesTabTest, UnknownStoredValuesShowDefaultsWithoutRewriting)
{
    prefs.setRawNotesTemplate(QStringLiteral("haiku"));
    prefs.setRawNotesLanguage(QStringLiteral("klingon"));
    NotesTab tab(prefs);
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Briefing"))->isChecked());
    EXPECT_EQ(tab.findChild<QComboBox*>()->currentText(), QStringLiteral("Match transcription"));
    EXPECT_EQ(prefs.rawNotesTemplate(), QStringLiteral("haiku"));
    EXPECT_EQ(prefs.rawNotesLanguage(), QStringLiteral("klingon"));

    // A change made elsewhere (the notes panel) shows at once.
    prefs.setNotesTemplate(NotesTemplate::generalNotes);
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("General notes"))->isChecked());
}
