/*
 * Exercises LiveNotesEditor and RecordingInProgressView against the fixture's store. Typing shows
 * a "Saving…" badge and writes only after a pause. Hiding the editor or switching meeting writes
 * pending text at once, to the meeting it was typed for. Outside writes replace the text only when
 * nothing is pending, and the language is detected once the notes are long enough. The live view's
 * elapsed clock and capture band follow the recording it is given. The editor() helper saves the
 * recording and keeps the editor in `shown`, so type(), storedNotes() and badge() are only valid
 * after it.
 */
#include "DetailFixture.h"

#include "views/detail/LiveNotesEditor.h"
#include "views/detail/RecordingInProgressView.h"

#include <QPlainTextEdit>

namespace {
class LiveNotesEditorTest : public DetailFixture {
protected:
    LiveNotesEditor& editor(const Recording& recording, bool isLive = false)
    {
        // The recording is saved before the editor is built, so the editor opens on a meeting that
        // is already in the store.
        store.save(recording);
        // Assigning `shown` destroys any editor an earlier call made.
        shown = std::make_unique<LiveNotesEditor>(recording.id, isLive, 100, store);
        shown->resize(600, 300);
        shown->show();
        return *shown;
    }
    // setPlainText replaces the whole text in one change, which stands in for a burst of typing.
    void type(const QString& text) { shown->editor()->setPlainText(text); }
    // Dereferences the store's result without a check, so the recording must still exist; the
    // deletion test uses has_value instead.
    std::optional<QString> storedNotes(const QUuid& id) const { return store.recording(id)->userNotes; }
    bool badge(const QString& text) const { return ViewTest::visibleTexts(shown.get()).contains(text); }

    std::unique_ptr<LiveNotesEditor> shown;
};

TEST_F(LiveNotesEditorTest, WritesAfterAPauseAndStoresEmptyAsAbsent)
{
    Recording recording = ViewTest::meeting("Notes");
    editor(recording);
    EXPECT_FALSE(badge("Saving…"));
    EXPECT_FALSE(badge("Saved"));
    type("Budget first");
    EXPECT_TRUE(badge("Saving…"));
    // Checked straight after typing, before the event loop has run, so a write here would mean one
    // write per change.
    EXPECT_EQ(storedNotes(recording.id), std::nullopt) << "nothing is written per keystroke";
    ASSERT_TRUE(ViewTest::waitUntil([&] { return storedNotes(recording.id) == "Budget first"; }, 2000));
    EXPECT_TRUE(badge("Saved"));
    // Clearing the notes must store an absent value, not an empty string.
    type("");
    ASSERT_TRUE(ViewTest::waitUntil([&] { return !shown->isSaving(); }, 2000));
    EXPECT_EQ(storedNotes(recording.id), std::nullopt);
}

TEST_F(LiveNotesEditorTest, LeavingWritesAtOnceAndAPendingSaveStaysWithItsMeeting)
{
    const Recording first = ViewTest::meeting("First");
    Recording second = ViewTest::meeting("Second");
    second.userNotes = QStringLiteral("Second's own notes");
    store.save(second);
    editor(first);
    type("Typed for the first");
    // No wait follows, so hiding must write the pending text synchronously.
    shown->hide();
    EXPECT_EQ(storedNotes(first.id), "Typed for the first");

    shown->show();
    type("More for the first");
    // Switching writes the first meeting's pending text before loading the second; the later wait
    // shows no delayed save lands it on the second.
    shown->setRecordingId(second.id);
    EXPECT_EQ(storedNotes(first.id), "More for the first");
    EXPECT_EQ(shown->editor()->toPlainText(), "Second's own notes");
    ViewTest::waitUntil([&] { return !shown->isSaving(); }, 2000);
    EXPECT_EQ(storedNotes(second.id), "Second's own notes");
    EXPECT_EQ(storedNotes(first.id), "More for the first");
}

TEST_F(LiveNotesEditorTest, OutsideChangesReplaceTheTextOnlyWhenNothingIsPending)
{
    Recording recording = ViewTest::meeting("Outside");
    editor(recording);
    // Lets any save started by opening finish, so nothing is pending when the outside write
    // arrives.
    ASSERT_TRUE(ViewTest::waitUntil([&] { return !shown->isSaving(); }, 2000));
    Recording changed = *store.recording(recording.id);
    changed.userNotes = QStringLiteral("Written elsewhere");
    store.save(changed);
    EXPECT_EQ(shown->editor()->toPlainText(), "Written elsewhere");

    ASSERT_TRUE(ViewTest::waitUntil([&] { return !shown->isSaving(); }, 2000));
    type("The user types");
    changed.userNotes = QStringLiteral("Another outside write");
    store.save(changed);
    // A pending edit wins: the outside write does not overwrite what the user typed.
    EXPECT_EQ(shown->editor()->toPlainText(), "The user types");
}

TEST_F(LiveNotesEditorTest, DetectsTheLanguageOfTwelveCharactersOrMore)
{
    Recording recording = ViewTest::meeting("Language");
    recording.userNotesLanguage = QStringLiteral("fr");
    editor(recording);
    type("Short notes");  // 11 characters: not examined
    // The predicate is never true, so this is a plain 1.5 s wait that gives any delayed detection
    // time to run; "fr" must survive it.
    ViewTest::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(store.recording(recording.id)->userNotesLanguage, "fr");

    type("We agreed to ship the new onboarding flow next week and to review the budget on Friday.");
    ASSERT_TRUE(ViewTest::waitUntil([&] { return store.recording(recording.id)->userNotesLanguage == "en"; }, 3000));
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains("Detected language: English"))
        << ViewTest::visibleTexts(shown.get()).join('|').toStdString();
    ViewTest::screenshot(*shown, "notes-editor-detected");

    EXPECT_EQ(LiveNotesEditor::detectNotesLanguage("Nos vemos el lunes para revisar el presupuesto del proyecto."), "es");
    // Sixteen characters, yet no language, so length alone does not make the detector answer.
    EXPECT_EQ(LiveNotesEditor::detectNotesLanguage("ok ok ok 123 456"), std::nullopt);
}

TEST_F(LiveNotesEditorTest, AMeetingMissingFromTheStoreIsNeverWritten)
{
    Recording recording = ViewTest::meeting("Gone");
    editor(recording);
    // The meeting is removed after the editor opened; the badge still reaches "Saved" though
    // nothing is written back.
    store.deleteRecording(recording.id);
    type("Typed after the meeting went");
    ASSERT_TRUE(ViewTest::waitUntil([&] { return !shown->isSaving(); }, 2000));
    EXPECT_TRUE(badge("Saved"));
    EXPECT_FALSE(store.recording(recording.id).has_value());
}

TEST_F(LiveNotesEditorTest, LiveViewCountsFromTheMeetingsStart)
{
    Recording recording = ViewTest::meeting("Live");
    recording.endedAt.reset();
    // Started 59:59 ago, so within about a second the display crosses from m:ss to h:mm:ss.
    recording.startedAt = QDateTime::currentDateTimeUtc().addSecs(-(59 * 60 + 59));
    store.save(recording);
    RecordingInProgressView live(recording, store);
    live.resize(800, 600);
    live.show();
    EXPECT_EQ(live.elapsedText(), "59:59");
    ASSERT_TRUE(ViewTest::waitUntil([&] { return live.elapsedText() == "1:00:00"; }, 2500));
    ViewTest::screenshot(live, "detail-live");

    // A start ten hours in the future is clamped to a zero elapsed time.
    recording.startedAt = QDateTime::currentDateTimeUtc().addSecs(36000);
    live.setRecording(recording);
    EXPECT_EQ(live.elapsedText(), "0:00") << "a clock set back never shows a negative time";
}

// The band names what is captured: an audio-only capture is written as .m4a.
TEST_F(LiveNotesEditorTest, LiveBandNamesWhatIsCaptured)
{
    Recording recording = ViewTest::meeting("Live");
    recording.endedAt.reset();
    recording.mediaFilename = QStringLiteral("recording.m4a");
    store.save(recording);
    RecordingInProgressView live(recording, store);
    live.show();
    const QString audioOnly = QStringLiteral("Audio capture active · Hit Stop in the toolbar to finish");
    const QString withScreen = QStringLiteral("Audio + screen capture active · Hit Stop in the toolbar to finish");
    EXPECT_TRUE(ViewTest::visibleTexts(&live).contains(audioOnly));
    EXPECT_FALSE(ViewTest::visibleTexts(&live).contains(withScreen));
    recording.mediaFilename = QStringLiteral("recording.mp4");
    // Changing only the file name to .mp4 switches the band to the audio-plus-screen text.
    live.setRecording(recording);
    EXPECT_TRUE(ViewTest::visibleTexts(&live).contains(withScreen));
}
}
