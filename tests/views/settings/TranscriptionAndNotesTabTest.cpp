/*
 * Exercises the transcription and notes settings tabs against the fixture's real preference store.
 * TranscriptionTabTest adds an HttpClient, a ModelHubClient and a WhisperModelManager built on
 * that store and the test folders. Each test constructs a TranscriptionTab, NotesTab or
 * LocalModelRow, clicks its controls, and checks both the widgets and what ended up in `store`.
 * Several states are also captured with shoot().
 */
#include "views/settings/LocalModelRow.h"
#include "views/settings/NotesTab.h"
#include "views/settings/TranscriptionTab.h"

#include "platform/HttpClient.h"
#include "platform/ModelHubClient.h"
#include "transcription/WhisperModelFiles.h"
#include "transcription/WhisperModelManager.h"
#include "views/common/WholePercent.h"

#include "SettingsTestSupport.h"
#include "support/AppTestSupport.h"
#include "support/TestFolders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {
class TranscriptionTabTest : public SettingsTabTest {
protected:
    void SetUp() override
    {
        SettingsTabTest::SetUp();
        // Each test starts with no model installed, so rows offer Download unless a test writes
        // model files itself.
        QDir(WhisperModelManager::modelFolderIn(TestSupport::folders())).removeRecursively();
    }
    QList<LocalModelRow*> rows(const QWidget& tab)
    {
        // Objects queued with deleteLater are destroyed first, so findChildren returns only rows
        // that still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tab.findChildren<LocalModelRow*>();
    }
    static bool selected(LocalModelRow* row) { return row->findChild<QRadioButton*>()->isChecked(); }

    // Members initialise in declaration order: hub uses http and store, and whisperModels uses
    // hub, so reordering these would hand them unconstructed objects.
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
        store.setString(Setting::transcriptionSource.key, QString::fromUtf8(c.source));
        TranscriptionTab tab(prefs, whisperModels);
        const QList<LocalModelRow*> all = rows(tab);
        // isVisibleTo counts rows visible within the tab even though the tab itself is never
        // shown; the local source has five model rows.
        EXPECT_EQ(std::count_if(all.cbegin(), all.cend(), [&tab](LocalModelRow* row) { return row->isVisibleTo(&tab); }),
                  c.shown ? 5 : 0)
            << c.source;
        if (c.shown) {
            tab.resize(720, 900);
            shoot(tab, QStringLiteral("transcription"));
        }
    }
}

TEST_F(TranscriptionTabTest, UnknownModelShowsLargeTurboSelectedAndSelectingStoresWithoutDownloading)
{
    prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
    store.setString(Setting::localWhisperModel.key, QStringLiteral("whisper-giant"));
    TranscriptionTab tab(prefs, whisperModels);
    QList<LocalModelRow*> shown = rows(tab);
    // The stored name matches no row, so only the last row (index 4) shows as selected, and merely
    // showing the tab leaves the stored name alone.
    ASSERT_EQ(shown.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(selected(shown[i]), i == 4);
    EXPECT_EQ(store.stringValue(Setting::localWhisperModel.key), QStringLiteral("whisper-giant"));

    // Row 3 stores "openai_whisper-medium". Choosing it only records the name; no download starts,
    // so the row still offers Download.
    shown[3]->findChild<QRadioButton*>()->click();
    EXPECT_EQ(store.stringValue(Setting::localWhisperModel.key), QStringLiteral("openai_whisper-medium"));
    EXPECT_FALSE(whisperModels.isAnyDownloading());
    // The rows are fetched again instead of reusing the earlier pointers.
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
    // With diarization off, the name-matching box is greyed out and unchecked; turning diarization
    // on enables it but leaves it unchecked.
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
    // wholePercent never rounds up: 0.999 gives 99, so only a full 1.0 shows 100.
    const std::pair<double, int> percents[] = {{0, 0}, {0.5, 50}, {0.999, 99}, {1.0, 100}};
    for (const auto& [fraction, percent] : percents)
        EXPECT_EQ(wholePercent(fraction), percent) << fraction;
}

TEST_F(TranscriptionTabTest, ARunningDownloadsButtonCancelsIt)
{
    using State = WhisperModelManager::DownloadState;
    int downloads = 0;
    int cancels = 0;
    // Callback slots in order: unused, download, cancel, unused; only the middle two are counted.
    const LocalModelRow::Actions actions{[] {}, [&downloads] { ++downloads; }, [&cancels] { ++cancels; }, [] {}};
    // A hidden button still exists as a child, so a button counts here only when it is visible
    // within the row.
    const auto shown = [](const LocalModelRow& row, const char* text) {
        QAbstractButton* found = button(row, QString::fromUtf8(text));
        return found && found->isVisibleTo(&row) ? found : nullptr;
    };

    // While a download is at 0.4, the row offers Cancel instead of Download.
    LocalModelRow row(LocalWhisperModel::tiny, {true, State::downloading(0.4), 0, std::nullopt, true, "huggingface.co"},
                      actions);
    EXPECT_EQ(shown(row, "Download"), nullptr);
    ASSERT_NE(shown(row, "Cancel"), nullptr);
    row.resize(680, 130);
    shoot(row, QStringLiteral("transcription-row-downloading"));
    shown(row, "Cancel")->click();
    EXPECT_EQ(cancels, 1);

    // The same card, changed in place, keeps its size.
    const int height = row.sizeHint().height();
    row.setInputs({true, State::failed(QStringLiteral("There isn't enough free space")), 0, std::nullopt, false,
                   "huggingface.co"});
    EXPECT_EQ(shown(row, "Cancel"), nullptr);
    shown(row, "Download")->click();
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(row.sizeHint().height(), height);
    row.setInputs({true, State::of(State::Kind::notDownloaded), 0, std::nullopt, false, "huggingface.co"});
    EXPECT_EQ(row.sizeHint().height(), height);
}

// Without a file manager on the bus nor any program to open folders with,
// a model's "Show in Files" says so and gives the folder's path to copy.
TEST_F(TranscriptionTabTest, ShowInFilesWithoutAFileManagerGivesTheFolderPath)
{
    // Writing every required file (1000 bytes each) into the tiny model's folder makes refresh()
    // count it as installed, which gives its row a "Show in Files" button.
    const QString folder = whisperModels.modelFolder() + QStringLiteral("/openai_whisper-tiny");
    for (const QString& name : WhisperModelFiles::requiredFiles())
        TestSupport::writeFile(folder + u'/' + name, QByteArray(1000, 'w'));
    whisperModels.refresh();
    prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
    TranscriptionTab tab(prefs, whisperModels);
    tab.resize(720, 900);
    tab.show();
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    // PATH points at an empty directory, so no program for opening folders can be found. The scope
    // guard restores PATH even when an ASSERT returns early.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    QAbstractButton* show = button(tab, QStringLiteral("Show in Files"));
    ASSERT_NE(show, nullptr);
    show->click();
    // The notice may open only after the click returns, so the test polls for up to 8000 ms
    // instead of checking at once.
    ASSERT_TRUE(AppTest::waitUntil([&tab] { return !AppTest::openMessageBoxes(&tab).isEmpty(); }, 8000));
    QMessageBox* notice = AppTest::openMessageBoxes(&tab).first();
    EXPECT_EQ(notice->text(), QStringLiteral("No file manager is set up on this computer to show the model's files."));
    EXPECT_EQ(notice->informativeText(), QStringLiteral("They are in this folder:\n")
                                             + whisperModels.installedPaths().value(LocalWhisperModel::tiny));
    // The path must be selectable by mouse so the user can copy it.
    EXPECT_TRUE(notice->textInteractionFlags() & Qt::TextSelectableByMouse);
    shoot(*notice, QStringLiteral("transcription-show-in-files-without-file-manager"));
    notice->accept();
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
    // activated is emitted only by user interaction, not by setCurrentIndex, so the test emits it
    // directly to stand in for the user's choice.
    language->activated(language->findText(QStringLiteral("Deutsch")));
    autoNotes->click();
    EXPECT_EQ(store.stringValue(Setting::notesTemplate.key), QStringLiteral("keyTakeaways"));
    EXPECT_EQ(store.stringValue(Setting::notesLanguageOverride.key), QStringLiteral("german"));
    EXPECT_EQ(store.boolValue(Setting::autoGenerateNotes.key), true);
    // Other language choices must be listed too, found by their own names.
    for (const char* name : {"Español", "Português", "Français"})
        EXPECT_GE(language->findText(QString::fromUtf8(name)), 0) << name;
}

TEST_F(NotesTabTest, UnknownStoredValuesShowDefaultsWithoutRewriting)
{
    store.setString(Setting::notesTemplate.key, QStringLiteral("haiku"));
    store.setString(Setting::notesLanguageOverride.key, QStringLiteral("klingon"));
    NotesTab tab(prefs);
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("Briefing"))->isChecked());
    EXPECT_EQ(tab.findChild<QComboBox*>()->currentText(), QStringLiteral("Match transcription"));
    // Unknown stored values fall back to the defaults on screen, but the store keeps them as
    // written.
    EXPECT_EQ(store.stringValue(Setting::notesTemplate.key), QStringLiteral("haiku"));
    EXPECT_EQ(store.stringValue(Setting::notesLanguageOverride.key), QStringLiteral("klingon"));

    // A change made elsewhere (the notes panel) shows at once.
    prefs.setNotesTemplate(NotesTemplate::generalNotes);
    // Setting the template through prefs updates the open tab's radio buttons without rebuilding
    // the tab.
    EXPECT_TRUE(button<QRadioButton>(tab, QStringLiteral("General notes"))->isChecked());
}
