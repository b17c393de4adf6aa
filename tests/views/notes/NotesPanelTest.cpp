/*
 * Tests NotesPanel against a real NotesManager, RecordingStore and preferences, with the cloud
 * model replaced by CloudServiceFixture's scripted fake server. Each test saves a meeting through
 * show(), which also points the panel at it. A store connection then feeds the panel the stored
 * copy whenever recordings change, so saves made elsewhere reach the screen. Checks read only what
 * a user could see: visible label and button texts, with disabled buttons tagged. Waits poll by
 * wall-clock time.
 */
#include "views/notes/NotesPanel.h"

#include "languagemodels/MapReduceProgress.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "notes/NotesManager.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/CloudServiceFixture.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/notes/ClarificationPanel.h"
#include "views/notes/NotesProgressViews.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;

namespace {

// Returns the scripted reply with a delay, so the panel can be observed while a request is in
// flight.
Reply slow(Reply reply, std::chrono::milliseconds delay)
{
    reply.delay = delay;
    return reply;
}

// Visible, nonempty label texts under root, in findChildren order.
QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// The buttons the user can see, by their text.
QStringList shownButtons(const QWidget* root)
{
    QStringList texts;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty())
            texts.append(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    }
    return texts;
}

// First button of any kind with exactly this text, visible or not, or null.
QAbstractButton* buttonNamed(const QWidget* root, const QString& text)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Waits by the clock, not by a count of event-loop turns: on a busy machine each turn
// takes longer and the keyring and the fake server answer late.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    // Gives up after 30 s, then checks once more so that a condition met during the last pump
    // still counts.
    while (!done() && clock.elapsed() < 30000)
        TestSupport::pump(20);
    return done();
}

class NotesPanelTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    void SetUp() override
    {
        // Stores one key, clears the other and reloads keys before any request. Briefing is chosen
        // so that the notes from show(), labelled keyTakeaways, start out stale.
        storeKeys(QStringLiteral("sk-ant"), std::nullopt);
        keys.refresh();
        preferences.setNotesTemplate(NotesTemplate::briefing);
        preferences.setNotesEngine(NotesEngine::automatic);
        // Refreshes the panel from the store on every change, but only for the meeting show() last
        // set, so saves made by the manager or by the test reach the panel.
        QObject::connect(&store, &RecordingStore::recordingsChanged, &panel, [this] {
            if (const std::optional<Recording> current = store.recording(shownId))
                panel.setRecording(*current);
        });
        panel.resize(640, 900);
        panel.show();
    }
    // Clears both stored keys so that none outlives the test.
    void TearDown() override { storeKeys(std::nullopt, std::nullopt); }

    // Saves a one-hour meeting in Spanish with a fresh id, optional participants and optional
    // keyTakeaways notes, makes it the shown meeting and returns the store's copy.
    Recording show(std::optional<QString> transcript, bool withNotes, QStringList participants = {})
    {
        Recording made;
        made.id = QUuid::createUuid();
        made.title = QStringLiteral("Pricing review");
        made.startedAt = QDateTime(QDate(2026, 12, 16), QTime(9, 48));
        made.endedAt = made.startedAt.addSecs(3600);
        made.transcript = transcript;
        made.transcriptLanguage = QStringLiteral("es");
        if (!participants.isEmpty())
            made.participants = participants;
        if (withNotes) {
            made.notes = MeetingNotes{};
            made.notes->summary = QStringLiteral("Pilot pricing was reviewed.");
            made.notes->templateRaw = QStringLiteral("keyTakeaways");
            made.notes->provider = QStringLiteral("Claude (claude-sonnet-4-5)");
            made.notes->generatedAt = QDateTime::currentDateTimeUtc();
        }
        // shownId is set before saving so that the store's change signal already refreshes the
        // panel with this meeting.
        shownId = made.id;
        store.save(made);
        panel.setRecording(*store.recording(made.id));
        TestSupport::pump(0);  // rows added to a shown panel appear with the next event round
        return *store.recording(made.id);
    }

    // The manager and panel below take references to these members, and members are built in
    // declaration order, so each must stay declared before the ones that use it.
    HttpClient http;
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    RecordingStore store{TestSupport::folders()};
    MapReduceProgress progress;
    NotesManager notes{NotesEngines{http, settings, keys, preferences, *systemModel, progress}};
    NotesPanel panel{NotesPanel::Services{notes, store, keys, preferences, progress,
                                          ChatEngines{http, settings, keys, preferences, *systemModel}}};
    QUuid shownId;
};

TEST_F(NotesPanelTest, ControlsFollowTheMeetingAndTheManager)
{
    // A meeting without a transcript disables generation and hides every notes action.
    show(std::nullopt, false);
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("Transcribe the meeting first to enable notes generation.")));
    EXPECT_TRUE(shownButtons(&panel).contains(QStringLiteral("Generate notes (disabled)")));
    for (const char* hidden : {"Export", "Refine notes", "Regenerate"})
        EXPECT_FALSE(shownButtons(&panel).contains(QLatin1String(hidden))) << hidden;
    // Even before notes exist, the panel names the engine that automatic selection would use.
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("· Claude")));

    // The participants tip shows only while the meeting has no participants.
    show(QStringLiteral("Ana: hola"), false);
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("Tip: add participants in the header for better speaker attribution.")));
    show(QStringLiteral("Ana: hola"), false, {QStringLiteral("Ana")});
    EXPECT_FALSE(shownTexts(&panel).contains(QStringLiteral("Tip: add participants in the header for better speaker attribution.")));

    const Recording withNotes = show(QStringLiteral("Ana: hola"), true, {QStringLiteral("Ana")});
    for (const char* visible : {"Export", "Refine notes", "Regenerate"})
        EXPECT_TRUE(shownButtons(&panel).contains(QLatin1String(visible))) << visible;
    // The 3600 s duration shows as 1:00:00, and the language es shows as ES.
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("1:00:00")));
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("ES")));

    // Generating: the notes give way to the progress card; Export stays, disabled.
    server.script("POST", "/v1/messages", [] {
        // The 500 ms delay keeps generation running long enough to observe the progress card and
        // the button states.
        Reply reply = anthropicTool(R"({"summary":"New summary."})");
        reply.delay = 500ms;
        return reply;
    }());
    buttonNamed(&panel, QStringLiteral("Regenerate"))->click();
    ASSERT_TRUE(waitUntil([&] { return notes.isGenerating(withNotes.id); }));
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("Generating structured notes…")));
    EXPECT_TRUE(shownButtons(&panel).contains(QStringLiteral("Export (disabled)")));
    EXPECT_FALSE(shownButtons(&panel).contains(QStringLiteral("Regenerate")));
    // The screenshot sets a step by hand and clears it afterwards, so later checks see only the
    // progress the manager reports.
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        progress.set(QStringLiteral("Analyzing section 2 of 3…"), 0.25);
        panel.grab().save(QString::fromUtf8(folder) + QStringLiteral("/notes-generating.png"));
        progress.clear();
    }
    // Once generation has ended, the shown summary must be the scripted one.
    ASSERT_TRUE(waitUntil([&] { return !notes.isGenerating(withNotes.id); }));
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("New summary.")));
}

TEST_F(NotesPanelTest, TemplateMenuMarksStaleNotesWithoutTouchingThem)
{
    const Recording recording = show(QStringLiteral("Ana: hola"), true);
    // The staleness dot is found by its 6×6 size; the first label of that size decides.
    const auto dotShown = [&] {
        for (const QLabel* label : panel.findChildren<QLabel*>()) {
            if (label->width() == 6 && label->height() == 6)
                return label->isVisibleTo(&panel);
        }
        return false;
    };
    EXPECT_TRUE(panel.templateIsStale());
    EXPECT_TRUE(dotShown());
    preferences.setNotesTemplate(NotesTemplate::keyTakeaways);
    EXPECT_FALSE(panel.templateIsStale());
    EXPECT_FALSE(dotShown());
    // Changing the template only updates the mark; the stored notes stay as they were.
    EXPECT_EQ(store.recording(recording.id)->notes, recording.notes);

    // Notes with no template label are not counted as stale, even though the current template is
    // briefing.
    Recording unlabelled = recording;
    unlabelled.notes->templateRaw.reset();
    preferences.setNotesTemplate(NotesTemplate::briefing);
    panel.setRecording(unlabelled);
    EXPECT_FALSE(panel.templateIsStale());
}

TEST_F(NotesPanelTest, RegenerateSavesTheTrimmedPromptIntoTheStoresCopyFirst)
{
    server.script("POST", "/v1/messages", anthropicTool(R"({"summary":"S"})"));
    const Recording recording = show(QStringLiteral("Ana: hola"), false);
    // The store's copy is renamed first; the title must survive, so saving the prompt must not
    // write back an older copy of the meeting.
    Recording renamed = recording;
    renamed.title = QStringLiteral("Renamed meanwhile");
    store.save(renamed);

    buttonNamed(&panel, QStringLiteral("Customize prompt"));
    QPlainTextEdit* draft = nullptr;
    // Takes the last plain-text editor under the panel as the prompt draft.
    for (QPlainTextEdit* editor : panel.findChildren<QPlainTextEdit*>())
        draft = editor;
    ASSERT_NE(draft, nullptr);
    draft->setPlainText(QStringLiteral(" Focus on risk \n"));
    buttonNamed(&panel, QStringLiteral("Generate notes"))->click();
    // Waits for exactly one request and for generation to end.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1 && !notes.isGenerating(recording.id); }));

    const Recording stored = *store.recording(recording.id);
    EXPECT_EQ(stored.title, QStringLiteral("Renamed meanwhile"));
    // The draft's surrounding spaces and newline are trimmed before saving; Focus on risk is 13
    // characters, which the saved-size label reports.
    EXPECT_EQ(stored.notesPrompt, QStringLiteral("Focus on risk"));
    EXPECT_TRUE(lastBody().value("messages").toArray()[0].toObject().value("content").toString().contains(
        QStringLiteral("=== USER INSTRUCTIONS (apply strictly, do not violate rules above) ===\nFocus on risk")));
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("(13 chars saved)")));

    // A whitespace-only draft trims to empty, and saving it removes the stored prompt rather than
    // keeping an empty one.
    draft->setPlainText(QStringLiteral("   "));
    buttonNamed(&panel, QStringLiteral("Save"))->click();
    EXPECT_FALSE(store.recording(recording.id)->notesPrompt.has_value());
    EXPECT_FALSE(shownTexts(&panel).contains(QStringLiteral("(13 chars saved)")));
}

TEST_F(NotesPanelTest, RefinementQuestionsShowBelowTheNotesAndCancelKeepsThem)
{
    const Reply review = anthropicTool(R"({"critiques":[{"section":"topics","issue":"vague","suggestion":null}],
        "questions":[{"question":"¿Quién decide el precio?","context":"el precio lo vemos después","suggestedAnswer":"Ana"}]})");
    // Scripts the same review for the first two requests.
    server.script("POST", "/v1/messages", review);
    server.script("POST", "/v1/messages", review);
    const Recording recording = show(QStringLiteral("Ana: hola"), true, {QStringLiteral("Ana"), QStringLiteral("Ben")});
    buttonNamed(&panel, QStringLiteral("Refine notes"))->click();
    // Pending questions mean the review reply was parsed; the panel then replaces Refine notes
    // with the question card.
    ASSERT_TRUE(waitUntil([&] { return notes.pendingQuestions(recording.id).has_value(); }));
    EXPECT_TRUE(shownTexts(&panel).contains(QStringLiteral("A few quick questions")));
    EXPECT_FALSE(shownButtons(&panel).contains(QStringLiteral("Refine notes")));
    EXPECT_TRUE(shownButtons(&panel).contains(QStringLiteral("Regenerate")));
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        panel.grab().save(QString::fromUtf8(folder) + QStringLiteral("/notes-questions.png"));

    // The cancel control is found by its tooltip among all tool buttons.
    for (QToolButton* close : panel.findChildren<QToolButton*>()) {
        if (close->toolTip() == QStringLiteral("Cancel refinement and keep the current notes"))
            close->click();
    }
    // Cancelling returns the manager to idle and leaves the stored notes untouched.
    EXPECT_EQ(notes.refinementStatus().kind, NotesManager::RefinementStatus::Kind::idle);
    EXPECT_FALSE(shownTexts(&panel).contains(QStringLiteral("A few quick questions")));
    EXPECT_EQ(store.recording(recording.id)->notes, recording.notes);
}

// In the meeting's scroll area the refinement appears below the notes, out of
// sight: its progress and then its questions are scrolled into view.
TEST_F(NotesPanelTest, RefinementComesIntoViewBelowTheNotes)
{
    // The 600 ms delay keeps the refinement's progress card up long enough to be scrolled to and
    // checked.
    const Reply review = slow(anthropicTool(R"({"critiques":[{"section":"topics","issue":"vague","suggestion":null}],
        "questions":[{"question":"Who sets the price?","context":"c","suggestedAnswer":"Ana"}]})"), 600ms);
    server.script("POST", "/v1/messages", review);
    server.script("POST", "/v1/messages", review);
    QScrollArea scroller;
    scroller.setWidgetResizable(true);
    scroller.resize(640, 420);
    Recording recording = show(QStringLiteral("Ana: hola"), true);
    // Twelve extra topics make the panel taller than the 420-pixel scroller, so the refinement
    // area starts out of view.
    for (int i = 0; i < 12; ++i) {
        MeetingNotes::Topic topic;
        topic.title = QStringLiteral("Pricing %1").arg(i);
        topic.bullets = QStringList{QStringLiteral("Pilot first")};
        recording.notes->topics.append(topic);
    }
    // Saving feeds the longer notes to the panel through the SetUp connection.
    store.save(recording);
    scroller.setWidget(&panel);
    // Takes the panel back before the scroller is destroyed, because QScrollArea deletes its
    // widget and the panel is a fixture member.
    const auto release = qScopeGuard([&scroller] { scroller.takeWidget(); });
    scroller.show();
    TestSupport::pump(50);
    // In view means visible, with its top-left corner inside the viewport; pumping first lets
    // pending scrolls and layouts take effect.
    const auto inView = [&scroller](const QWidget* shown) {
        TestSupport::pump(50);
        const QRect area(shown->mapTo(scroller.viewport(), QPoint(0, 0)), shown->size());
        return shown->isVisible() && scroller.viewport()->rect().contains(area.topLeft())
               && scroller.viewport()->rect().intersects(area);
    };

    buttonNamed(&panel, QStringLiteral("Refine notes"))->click();
    const auto* refining = panel.findChild<RefinementProgressView*>();
    ASSERT_TRUE(refining);
    EXPECT_TRUE(waitUntil([&] { return inView(refining); }));
    ASSERT_TRUE(waitUntil([&] { return notes.pendingQuestions(recording.id).has_value(); }));
    const auto* questions = panel.findChild<ClarificationPanel*>();
    ASSERT_TRUE(questions);
    EXPECT_TRUE(waitUntil([&] { return inView(questions); }));
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        scroller.grab().save(QString::fromUtf8(folder) + QStringLiteral("/notes-questions-in-view.png"));
}

}  // namespace
