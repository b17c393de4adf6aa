/*
 * Drives the sheet shown before a recording starts through its named child widgets. It checks
 * which audio source is preselected, how display options are labelled, what the start callback
 * receives, which choices are stored as defaults, and that every wrapped line fits. Each test
 * builds the sheet over a settings file in a temporary directory. The start and cancel callbacks
 * only record their calls into the fixture, so the checks read those records and the settings
 * afterwards. Tests that need the display list call showAndLoad first, since the list arrives
 * after the sheet is shown.
 */
#include "library/ModelPreferences.h"
#include "platform/SettingsStore.h"
#include "views/capture/PreRecordingSheet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// One call of the start callback, kept so a test can check what was handed over.
struct Started {
    QString title;
    AudioSource source = AudioSource::both;
    RecordDisplayChoice choice = RecordDisplayChoice::active();
    bool recordScreen = false;
};

class PreRecordingSheetTest : public ::testing::Test {
protected:
    std::unique_ptr<PreRecordingSheet> makeSheet()
    {
        return std::make_unique<PreRecordingSheet>(
            m_preferences,
            [this](const QString& title, AudioSource source, const RecordDisplayChoice& choice, bool screen) {
                m_started.push_back({title, source, choice, screen});
            },
            [this] { ++m_cancels; });
    }

    // Shows the sheet and waits until the display list has arrived.
    static void showAndLoad(PreRecordingSheet& sheet)
    {
        sheet.show();
        QElapsedTimer timer;
        timer.start();
        // Loops until the display label exists and no longer says it is detecting, running queued
        // events for up to 50 ms a turn; after five seconds the assertion returns from this helper
        // only, so the calling test goes on.
        while (sheet.findChild<QLabel*>("displayContent") == nullptr
               || sheet.findChild<QLabel*>("displayContent")->text().contains(QStringLiteral("Detecting"))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ASSERT_LT(timer.elapsed(), 5000);
        }
    }

    // Every wrapped line shows in full; a busy machine may run the relayout a
    // few event-loop turns later.
    static void expectWrappedLabelsFit(const PreRecordingSheet& sheet)
    {
        // Finds the first visible, wrapped, non-empty label whose height is below what its width
        // needs, or null when all of them fit.
        const auto clipped = [&]() -> const QLabel* {
            for (const QLabel* label : sheet.findChildren<QLabel*>())
                if (label->isVisible() && label->wordWrap() && !label->text().isEmpty()
                    && label->height() < label->heightForWidth(label->width()))
                    return label;
            return nullptr;
        };
        QElapsedTimer waited;
        waited.start();
        // Runs events at least once before checking, then keeps going for up to three seconds
        // while a label is clipped; only a label still clipped after that fails the test.
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (clipped() && waited.elapsed() < 3000);
        if (const QLabel* label = clipped())
            ADD_FAILURE() << "clipped: " << label->text().toStdString() << " (" << label->height() << " of "
                          << label->heightForWidth(label->width()) << " px)";
    }

    // A store of its own: what the sheet reads and saves, and nothing else.
    QTemporaryDir m_dir;
    // The settings file lives in m_dir, so each test starts with no stored value and leaves
    // nothing behind.
    SettingsStore m_settings{m_dir.filePath(QStringLiteral("settings.json"))};
    ModelPreferences m_preferences{m_settings};
    std::vector<Started> m_started;
    int m_cancels = 0;
};

TEST_F(PreRecordingSheetTest, StoredAudioSourcePreselectsItsRowAndAnythingElseBoth)
{
    // Each pair is a stored value and the radio button expected to be checked; "stereo", a value
    // the sheet does not offer, maps to both.
    const QList<std::pair<QString, QString>> cases = {
        {"systemOnly", "systemOnly"}, {"microphoneOnly", "microphoneOnly"}, {"both", "both"}, {"stereo", "both"}};
    for (const auto& [stored, checked] : cases) {
        SCOPED_TRACE(stored.toStdString());
        m_settings.setString(Setting::audioSource.key, stored);
        auto sheet = makeSheet();
        // Read right after construction, without showing the sheet, so the preselection is already
        // in place once the sheet is built.
        EXPECT_TRUE(sheet->findChild<QRadioButton*>("audioSource_" + checked)->isChecked());
    }
}

TEST_F(PreRecordingSheetTest, DisplayLabelsMarkThePrimaryDisplay)
{
    EXPECT_EQ(PreRecordingSheet::displayOptionLabel({1, "DELL U2415", 1920, 1200, true}),
              "DELL U2415 — 1920 × 1200 (primary)");
    EXPECT_EQ(PreRecordingSheet::displayOptionLabel({2, "Display", 1280, 1024, false}), "Display — 1280 × 1024");
}

TEST_F(PreRecordingSheetTest, DetachedStoredDisplayFallsBackToActiveOnceListed)
{
    // A display id that none of the listed displays has, so once the list loads the sheet must
    // fall back to the active display.
    m_preferences.setRecordDisplayChoice(RecordDisplayChoice::specific(12345));
    m_preferences.setRecordScreen(true);
    auto sheet = makeSheet();
    showAndLoad(*sheet);

    EXPECT_EQ(sheet->findChild<QLabel*>("displayContent")->text(), "Recording Display — 1920 × 1080 (primary).");
    sheet->findChild<QPushButton*>("startButton")->click();
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started.front().choice, RecordDisplayChoice::active());
    EXPECT_TRUE(m_started.front().recordScreen);
}

TEST_F(PreRecordingSheetTest, StartHandsOverTheTrimmedTitleAndStoresDefaultsOnlyWhenAsked)
{
    m_preferences.setAudioSource(AudioSource::systemOnly);
    auto sheet = makeSheet();
    // Leading spaces and the trailing newline must be trimmed before the title is handed over.
    sheet->findChild<QLineEdit*>("titleField")->setText("  Q3 planning \n");
    sheet->findChild<QRadioButton*>("audioSource_microphoneOnly")->click();
    sheet->findChild<QPushButton*>("startButton")->click();
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0].title, "Q3 planning");
    EXPECT_EQ(m_started[0].source, AudioSource::microphoneOnly);
    // Without saveAsDefault, starting leaves the stored source as it was and writes no screen
    // setting at all.
    EXPECT_EQ(m_settings.stringValue(Setting::audioSource.key), "systemOnly");
    EXPECT_FALSE(m_settings.contains(Setting::recordScreen.key));

    auto second = makeSheet();
    // A title of only spaces reaches the callback as an empty string.
    second->findChild<QLineEdit*>("titleField")->setText("   ");
    second->findChild<QCheckBox*>("recordScreenToggle")->setChecked(false);
    second->findChild<QCheckBox*>("saveAsDefault")->setChecked(true);
    second->findChild<QPushButton*>("startButton")->click();
    ASSERT_EQ(m_started.size(), 2u);
    EXPECT_EQ(m_started[1].title, "");
    EXPECT_EQ(m_settings.boolValue(Setting::recordScreen.key), false);
    // With saveAsDefault checked, the screen toggle and the display choice are stored; the source
    // stays systemOnly because it was preselected from the stored value and left unchanged.
    EXPECT_EQ(m_settings.stringValue(Setting::recordDisplayChoice.key), "active");
    EXPECT_EQ(m_settings.stringValue(Setting::audioSource.key), "systemOnly");
}

TEST_F(PreRecordingSheetTest, ReturnStartsAndEscapeCancelsWithoutClosing)
{
    auto sheet = makeSheet();
    showAndLoad(*sheet);
    QLineEdit* title = sheet->findChild<QLineEdit*>("titleField");
    title->setText("Standup");
    // Return goes to the title field itself, so starting works from the keyboard while typing.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(title, &enter);
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(m_started[0].title, "Standup");

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape goes to the sheet: it calls the cancel callback but leaves the sheet open for its
    // owner to close.
    QCoreApplication::sendEvent(sheet.get(), &escape);
    EXPECT_EQ(m_cancels, 1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(m_started.size(), 1u);

    // The owner closes it, and that is no second Cancel.
    EXPECT_TRUE(sheet->close());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(m_cancels, 1);
}
}

TEST_F(PreRecordingSheetTest, EveryLineAndSymbolShowsWithoutAnIconTheme)
{
    // Clears the icon theme, so every symbol must show without one.
    QIcon::setThemeName(QString());
    for (const bool recordScreen : {false, true}) {
        SCOPED_TRACE(recordScreen ? "screen" : "audio only");
        m_settings.setBool(Setting::recordScreen.key, recordScreen);
        auto sheet = makeSheet();
        showAndLoad(*sheet);
        // Clicks every radio button in turn, with and without screen recording; after each click
        // it checks that wrapped labels fit and that each visible label without text carries a
        // pixmap.
        for (QRadioButton* source : sheet->findChildren<QRadioButton*>()) {
            SCOPED_TRACE(source->text().toStdString());
            source->click();
            expectWrappedLabelsFit(*sheet);
            for (const QLabel* label : sheet->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text().isEmpty()) {
                    SCOPED_TRACE(label->objectName().toStdString());
                    EXPECT_FALSE(label->pixmap().isNull());  // a symbol
                }
            }
        }
    }
}

// The sheet's first height must hold what it shows before anything is clicked:
// on Wayland the screen's note replaces the display list while the sheet opens.
TEST_F(PreRecordingSheetTest, EveryLineFitsWhenTheSheetFirstOpensOnX11AndWayland)
{
    // Keeps the session type so the scope guard can put it back however the loop ends.
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    const auto restore = qScopeGuard([session] { qputenv("XDG_SESSION_TYPE", session); });
    m_settings.setBool(Setting::recordScreen.key, true);
    for (const char* type : {"x11", "wayland"}) {
        SCOPED_TRACE(type);
        // Set before the sheet is built, so each sheet opens as it would on that session type.
        qputenv("XDG_SESSION_TYPE", type);
        auto sheet = makeSheet();
        showAndLoad(*sheet);
        expectWrappedLabelsFit(*sheet);
    }
}
