/*
 * Drives the shown detail screen over the fixture's store and managers. It covers the body chosen
 * from end time, media file and stored contents, the header, tab choice, chat layout, delete, the
 * participants sheet, title and language editing, transcription progress, failure and cancel, and
 * Show in Files with and without a file manager. Each test builds a meeting, usually makes its
 * media file from generated audio, shows it, and redraws from the store as the main window does.
 * Screenshots record the notable states.
 */
#include "DetailFixture.h"

#include "platform/media/MediaPlayer.h"
#include "platform/ServiceHosts.h"
#include "support/FakeFileManager.h"
#include "support/SlowReadingServer.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/detail/EditableTitle.h"
#include "views/detail/ParticipantsEditor.h"
#include "views/detail/PlayerView.h"
#include "views/detail/TranscriptLanguageMenu.h"
#include "views/detail/TranscriptPanel.h"
#include "views/detail/TranscriptionProgressView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUrl>

namespace {
using BodyState = RecordingDetailView::BodyState;
using BottomTab = RecordingDetailView::BottomTab;

// Lavfi input arguments for one second of a 440 Hz sine, used to make a small playable media file.
const QStringList oneSecondTone{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};

class DetailViewTest : public DetailFixture {};

// Searches all descendants and returns the first visible push button with exactly this text, or
// null. Hidden buttons with the same text are skipped.
QPushButton* shownButton(const QWidget* owner, const QString& text)
{
    for (QPushButton* candidate : owner->findChildren<QPushButton*>())
        if (candidate->text() == text && candidate->isVisible())
            return candidate;
    return nullptr;
}

// A question put to the chat just now; its id and role are a new message's own.
ChatMessage questionAskedNow()
{
    // Only content and timestamp are set. Each call gives a separate message, so two calls make a
    // question and a reply.
    ChatMessage question;
    question.content = QStringLiteral("What did we decide?");
    question.timestamp = QDateTime::currentDateTimeUtc();
    return question;
}

TEST_F(DetailViewTest, BodyFollowsTheEndTimeAndTheMediaFile)
{
    Recording playable = ViewTest::meeting("Weekly sync");
    // The stored m4a name decides which file the body looks for.
    playable.mediaFilename = QStringLiteral("recording.m4a");
    ViewTest::makeMediaFile(store, playable, oneSecondTone);
    EXPECT_EQ(show(playable).bodyState(), BodyState::normal);
    ViewTest::screenshot(*view, "detail-normal-without-transcript");

    // The file vanishing shows at the next redraw.
    QFile::remove(store.mediaPath(playable));
    // The body state is worked out again only when the view is handed a value, not when the file
    // goes.
    redraw(playable.id);
    EXPECT_EQ(view->bodyState(), BodyState::notPlayable);
    EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("Recording not playable"));
    ViewTest::screenshot(*view, "detail-not-playable");

    // A capture cut off by quitting never got its end time: not playable, deletable.
    Recording interrupted = ViewTest::meeting("Cut off");
    // With no end time the meeting stays not playable even though its file exists.
    interrupted.endedAt.reset();
    ViewTest::makeMediaFile(store, interrupted, oneSecondTone);
    EXPECT_EQ(show(interrupted).bodyState(), BodyState::notPlayable);

    // A stored name that leaves the folder is never opened, even when the file exists.
    Recording escaping = ViewTest::meeting("Escaping");
    ViewTest::makeMediaFile(store, escaping, oneSecondTone);
    // The name steps up one level and back into the meeting's own folder by its upper-cased id.
    // The file it names may well exist, but the parent step alone makes the path refused.
    escaping.mediaFilename = QStringLiteral("../") + escaping.id.toString(QUuid::WithoutBraces).toUpper()
                             + QStringLiteral("/recording.mp4");
    EXPECT_EQ(show(escaping).bodyState(), BodyState::notPlayable);
}

TEST_F(DetailViewTest, HeaderShowsDurationLanguageAndParticipants)
{
    // 59.9 seconds must show as 0:59: the header truncates and does not round.
    Recording recording = ViewTest::meeting("Planning", 59.9);
    recording.participants = QStringList{"Ana", "Bo", "Cy", "Di"};
    recording.transcript = QString();
    recording.transcriptLanguage = QStringLiteral("es");
    ViewTest::makeMediaFile(store, recording, oneSecondTone);
    show(recording);
    const QStringList texts = ViewTest::visibleTexts(view.get());
    // The duration shows both on its own and after a dot separator.
    EXPECT_TRUE(texts.contains("0:59")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("· 0:59"));
    EXPECT_EQ(view->participantsButton()->text(), "Ana, Bo +2 more");
    // An empty transcript has no language to correct.
    EXPECT_FALSE(view->languageMenu()->isVisible());

    // A transcript with no stored language brings the menu back, showing a dash.
    recording.transcript = QStringLiteral("Hola a todos");
    recording.transcriptLanguage.reset();
    store.save(recording);
    redraw(recording.id);
    EXPECT_TRUE(view->languageMenu()->isVisible());
    EXPECT_EQ(view->languageMenu()->text(), "—");
}

TEST_F(DetailViewTest, TabFollowsTheMeetingUntilTheUserChooses)
{
    Recording withNotes = ViewTest::meeting("With notes");
    withNotes.notes = MeetingNotes();
    const Recording without = ViewTest::meeting("Without");
    store.save(without);
    EXPECT_EQ(show(withNotes).activeTab(), BottomTab::notes);
    // Handing over a different meeting picks the tab from that meeting.
    view->setRecording(without);
    EXPECT_EQ(view->activeTab(), BottomTab::transcript);
    view->setActiveTab(BottomTab::chat);
    // A new value of the same meeting keeps the user's choice.
    view->setRecording(without);
    EXPECT_EQ(view->activeTab(), BottomTab::chat);
    // A different meeting drops the user's choice and picks its own tab again.
    view->setRecording(*store.recording(withNotes.id));
    EXPECT_EQ(view->activeTab(), BottomTab::notes);
}

TEST_F(DetailViewTest, TheChatGrowsWithTheWindow)
{
    Recording recording = ViewTest::meeting("Long chat");
    const ChatMessage question = questionAskedNow();
    ChatMessage reply = questionAskedNow();
    reply.role = ChatMessage::Role::assistant;
    // Thirty lines make the reply taller than the smaller window, so the height of the message
    // list can grow.
    reply.content = QStringList(30, QStringLiteral("We ship on Friday and review the numbers on Monday.")).join(u'\n');
    recording.chatHistory = QList<ChatMessage>{question, reply};
    ViewTest::makeMediaFile(store, recording, oneSecondTone);
    show(recording).setActiveTab(BottomTab::chat);
    // Pumps events so layout settles after a resize before the height is read.
    const auto messagesHeight = [this] {
        TestSupport::pump(50);
        return view->findChild<QAbstractScrollArea*>(QStringLiteral("chatMessages"))->height();
    };
    const int small = messagesHeight();
    view->resize(1400, 1300);
    const int large = messagesHeight();
    ViewTest::screenshot(*view, "detail-chat-large");
    // The window grows by 600 pixels in height, and the message list must take more than 500 of
    // them.
    EXPECT_GE(small, 200);
    EXPECT_GT(large, small + 500);
}

// At the window's default size (the detail area gets about 820 × 640 of it) an
// open Replay leaves the chat its messages and its input field on screen.
TEST_F(DetailViewTest, WithReplayOpenTheChatKeepsItsMessagesAndInputInView)
{
    Recording recording = ViewTest::meeting("Replay and chat");
    const ChatMessage question = questionAskedNow();
    recording.chatHistory = QList<ChatMessage>{question};
    // A one-second video with sound, so the player has a picture to lay out.
    ViewTest::makeMediaFile(store, recording,
                            {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=1", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "aac"});
    show(recording).setActiveTab(BottomTab::chat);
    view->resize(820, 640);
    view->setReplayExpanded(true);
    TestSupport::pump(100);
    ViewTest::screenshot(*view, "detail-chat-with-replay");

    const auto* input = view->findChild<QPlainTextEdit*>();
    const auto* messages = view->findChild<QAbstractScrollArea*>(QStringLiteral("chatMessages"));
    ASSERT_TRUE(input && messages && view->player());
    // The input's rectangle in the view's own coordinates must lie wholly inside the view.
    const QRect inputArea(input->mapTo(view.get(), QPoint(0, 0)), input->size());
    EXPECT_TRUE(view->rect().contains(inputArea)) << inputArea.bottom() << " of " << view->height();
    EXPECT_GE(messages->height(), 120);
    EXPECT_GE(view->player()->height(), 160);
    // No outer scroll bar shows, so nothing needs the whole screen scrolled.
    EXPECT_FALSE(view->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
}

TEST_F(DetailViewTest, DeleteAsksFirstAndCancelKeepsTheMeeting)
{
    Recording recording = ViewTest::meeting("To remove");
    ViewTest::makeMediaFile(store, recording, oneSecondTone);
    show(recording);
    // Opens the confirmation and clicks the button whose text matches once mnemonic ampersands are
    // removed, then waits for the box to close. An ASSERT failure here returns only from the
    // lambda.
    const auto answer = [this](const QString& button) {
        view->confirmDelete();
        auto* box = view->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Delete this recording?");
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text().remove(QLatin1Char('&')) == button)
                candidate->click();
        ViewTest::waitUntil([this] { return view->findChild<QMessageBox*>() == nullptr; });
    };
    answer("Cancel");
    // Cancel leaves the meeting in the store.
    EXPECT_TRUE(store.recording(recording.id).has_value());
    answer("Delete");
    EXPECT_FALSE(store.recording(recording.id).has_value());
    // Delete also removes the meeting's folder from disk.
    EXPECT_FALSE(QFileInfo::exists(store.folderPath(recording.id)));
}

TEST_F(DetailViewTest, ParticipantsSheetReplacesOnlyTheParticipants)
{
    Recording recording = ViewTest::meeting("Team");
    recording.participants = QStringList{"Ana"};
    show(recording);
    view->participantsButton()->click();
    ParticipantsEditor* sheet = view->participantsSheet();
    ASSERT_NE(sheet, nullptr);
    ViewTest::screenshot(*sheet, "participants-sheet");
    // A blank name disables Add.
    sheet->nameField()->setText("   ");
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->nameField()->setText("  Bo ");
    // Return adds the trimmed name and leaves the sheet open.
    ViewTest::pressKey(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->participants(), (QStringList{"Ana", "Bo"}));
    EXPECT_TRUE(sheet->isVisible()) << "Return in the field adds and does not save";
    // Adding a name already listed clears the field and adds nothing.
    sheet->nameField()->setText("Bo");
    sheet->addFromField();
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    EXPECT_EQ(sheet->participants().size(), 2);

    // Another part of the program renames the meeting while the sheet is open.
    Recording renamed = *store.recording(recording.id);
    // The title is saved from outside while the sheet still holds the older meeting.
    renamed.title = QStringLiteral("Team, renamed");
    store.save(renamed);
    sheet->removeAt(0);
    // Saving writes only the participants, so the rename saved meanwhile survives.
    sheet->save();
    const Recording saved = *store.recording(recording.id);
    EXPECT_EQ(saved.participants, QStringList{"Bo"});
    EXPECT_EQ(saved.title, "Team, renamed");

    // Removing the only name stores no list at all, not an empty one.
    view->editParticipants();
    view->participantsSheet()->removeAt(0);
    view->participantsSheet()->save();
    EXPECT_EQ(store.recording(recording.id)->participants, std::nullopt);
}

TEST_F(DetailViewTest, ParticipantsListShowsEveryNameUpToItsHeight)
{
    Recording recording = ViewTest::meeting("Crowd");
    recording.participants = QStringList{"Ana", "Bo", "Cyril", "Dee"};
    show(recording);
    view->participantsButton()->click();
    ParticipantsEditor* sheet = view->participantsSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText("Eve");
    sheet->addFromField();
    TestSupport::pump(50);
    ViewTest::screenshot(*sheet, "participants-five");

    // The list ends above the buttons, and every row shows in it.
    const QScrollArea* list = sheet->findChild<QScrollArea*>();
    const QList<QPushButton*> buttons = sheet->findChildren<QPushButton*>();
    const auto cancel = std::find_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Cancel"; });
    ASSERT_NE(cancel, buttons.end());
    // The list's bottom edge, mapped into the sheet, is at or above the top of Cancel.
    EXPECT_LE(list->mapTo(sheet, QPoint(0, list->height())).y(), (*cancel)->mapTo(sheet, QPoint()).y());
    const QWidget* viewport = list->viewport();
    for (const QString& name : sheet->participants()) {
        SCOPED_TRACE(name.toStdString());
        const QList<QLabel*> labels = viewport->findChildren<QLabel*>();
        const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == name; });
        ASSERT_NE(label, labels.end());
        // Each name's label lies wholly inside the viewport, so no row is clipped.
        const QRect shown((*label)->mapTo(viewport, QPoint()), (*label)->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << shown.y() << " in " << viewport->height();
    }

    // Many more names scroll inside at most 200 points, the newest in sight.
    for (int i = 0; i < 12; ++i) {
        sheet->nameField()->setText(QStringLiteral("Guest %1").arg(i));
        sheet->addFromField();
    }
    // The list scrolling away from the top shows it has followed the newest name.
    ViewTest::waitUntil([&] { return sheet->findChild<QScrollArea*>()->verticalScrollBar()->value() > 0; });
    EXPECT_LE(sheet->findChild<QScrollArea*>()->height(), 200);
    const QList<QLabel*> labels = viewport->findChildren<QLabel*>();
    const auto newest = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Guest 11"; });
    ASSERT_NE(newest, labels.end());
    EXPECT_TRUE(viewport->rect().contains(QRect((*newest)->mapTo(viewport, QPoint()), (*newest)->size())));
}

TEST_F(DetailViewTest, EditableTitleSavesTrimmedAndCancelsOnEscapeOrAnotherMeeting)
{
    const Recording other = ViewTest::meeting("Other");
    store.save(other);
    const Recording recording = ViewTest::meeting("Original");
    EditableTitle* title = show(recording).title();

    title->beginEditing();
    title->field()->setText("  Renamed  ");
    // Return saves the trimmed title and ends editing.
    ViewTest::pressKey(title->field(), Qt::Key_Return);
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(store.recording(recording.id)->title, "Renamed");

    // The view gets the renamed meeting before the next edit.
    redraw(recording.id);
    title->beginEditing();
    title->field()->setText("Typed");
    // Escape drops the typed draft and saves nothing.
    ViewTest::pressKey(title->field(), Qt::Key_Escape);
    EXPECT_EQ(store.recording(recording.id)->title, "Renamed");

    // Another meeting while editing: the draft is dropped, even when the field
    // then loses focus, and neither meeting changes.
    title->beginEditing();
    title->field()->setText("Draft of the first");
    // Switching meetings mid-edit drops the draft, so the commit that follows writes to neither
    // meeting.
    view->setRecording(*store.recording(other.id));
    title->commit();
    EXPECT_EQ(store.recording(recording.id)->title, "Renamed");
    EXPECT_EQ(store.recording(other.id)->title, "Other");
    EXPECT_EQ(title->shownTitle(), "Other");

    // A title another meeting has is numbered by the store.
    title->beginEditing();
    title->field()->setText("Renamed");
    title->commit();
    // Renamed is already held by the first meeting, so the store saves the second one as Renamed
    // (2).
    EXPECT_EQ(store.recording(other.id)->title, "Renamed (2)");
}

TEST_F(DetailViewTest, LanguageMenuStoresTheChoiceAndDetectsAgain)
{
    Recording recording = ViewTest::meeting("Language");
    recording.transcript = QStringLiteral(
        "Thank you all for joining today. We will review the budget for the next quarter and agree on the hiring plan.");
    // An upper-case code still shows as English.
    recording.transcriptLanguage = QStringLiteral("EN");
    TranscriptLanguageMenu* menu = show(recording).languageMenu();
    EXPECT_EQ(menu->text(), "English");
    menu->setLanguage("de");
    EXPECT_EQ(store.recording(recording.id)->transcriptLanguage, "de");
    // Detection reads the transcript and stores a lower-case code, replacing the user's de.
    menu->redetect();
    EXPECT_EQ(store.recording(recording.id)->transcriptLanguage, "en");

    Recording tooShort = *store.recording(recording.id);
    tooShort.transcript = QStringLiteral("  hello  ");
    tooShort.transcriptLanguage = QStringLiteral("fr");
    store.save(tooShort);
    redraw(recording.id);
    // A transcript this short leaves the stored language as it is.
    menu->redetect();
    EXPECT_EQ(store.recording(recording.id)->transcriptLanguage, "fr");
}

TEST_F(DetailViewTest, TranscribeFailureShowsInTheTabAsPlainTextAndDismisses)
{
    Recording recording = ViewTest::meeting("Transcribe me");
    ViewTest::makeMediaFile(store, recording, oneSecondTone);
    show(recording);
    ViewTest::screenshot(*view, "detail-transcript-empty");
    TranscriptPanel* panel = view->transcriptPanel();
    ASSERT_NE(panel, nullptr);
    QPushButton* transcribe = nullptr;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->text() == "Transcribe")
            transcribe = button;
    ASSERT_NE(transcribe, nullptr);
    transcribe->click();
    // Waits until the manager reports failure for the job the button started.
    ASSERT_TRUE(ViewTest::waitUntil([this] { return transcription.status().kind == TranscriptionManager::Status::Kind::failed; }));
    const QStringList texts = ViewTest::visibleTexts(view.get());
    EXPECT_TRUE(texts.contains("Transcription failed"));
    // The manager's own failure message is shown in the tab as plain text.
    EXPECT_TRUE(texts.contains(transcription.status().message));
    ViewTest::screenshot(*view, "detail-transcription-failed");
    // Dismiss is looked up again through the panel, as it appears only with the failure.
    for (QPushButton* button : view->transcriptPanel()->findChildren<QPushButton*>())
        if (button->text() == "Dismiss")
            button->click();
    // Dismissing returns the manager to idle, and the empty-transcript text comes back.
    EXPECT_EQ(transcription.status().kind, TranscriptionManager::Status::Kind::idle);
    EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("No transcript yet"));
}
}

namespace {
// Transcription through the cloud, with a key stored and the service at `baseUrl`.
void useTheCloudAt(ViewManagers& managers, const QString& baseUrl)
{
    // Stores a key and refreshes the key store so it is read, selects the API source, and points
    // the service's host setting at baseUrl.
    managers.keys.write(QStringLiteral("sk-test"), KeyStore::openAIAccount);
    managers.keys.refresh();
    managers.preferences.setTranscriptionSource(TranscriptionSource::openAIAPI);
    managers.settings.setString(ServiceHosts::settingsKey(ServiceHosts::Service::openAI), baseUrl);
}

// Presses the meeting's Transcribe and returns once the card shows.
void transcribe(RecordingDetailView& view)
{
    QPushButton* transcribe = shownButton(view.transcriptPanel(), "Transcribe");
    // An ASSERT failure in this void helper returns only from the helper; the calling test goes
    // on.
    ASSERT_NE(transcribe, nullptr);
    transcribe->click();
    // Done once a progress card is a child of the view.
    ASSERT_TRUE(ViewTest::waitUntil([&view] { return view.findChild<TranscriptionProgressView*>() != nullptr; }));
}

bool showsText(const QWidget& widget, const std::function<bool(const QString&)>& matches)
{
    // True if any visible text of the widget matches.
    const QStringList texts = ViewTest::visibleTexts(&widget);
    return std::any_of(texts.begin(), texts.end(), matches);
}
}

// Two minutes of tone over a line that takes 150 kB/s: the card shows the
// upload as the server reads it, with the time left, and then the transcript.
TEST_F(DetailViewTest, AnUploadOverASlowLineShowsAsTheServerReadsIt)
{
    // The local server reads at 150 kB/s and gives this JSON once it has everything.
    SlowReadingServer slow(150 * 1000, R"({"text":"Read slowly.","language":"english"})");
    Recording recording = ViewTest::meeting("Slow line", 120);
    // Two minutes of tone give an upload long enough to catch partway through.
    ViewTest::makeMediaFile(store, recording, {"-f", "lavfi", "-i", "sine=frequency=440:duration=120"});
    useTheCloudAt(*this, slow.baseUrl());
    show(recording);
    transcribe(*view);

    ASSERT_TRUE(ViewTest::waitUntil([this] {
        const TranscriptionManager::Status& status = transcription.status();
        // Waits for an upload past 30 percent and checks the card then. A fraction still under 95
        // percent shows the bar follows the server's reading and not the local sending.
        return status.kind == TranscriptionManager::Status::Kind::uploading && status.fraction > 0.3;
    }, 15000));
    EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("Uploading to Whisper…"));
    EXPECT_TRUE(showsText(*view, [](const QString& text) {
        // The time-left text starts with a tilde and ends with the processing phrase.
        return text.startsWith('~') && text.endsWith("of processing.");
    })) << ViewTest::visibleTexts(view.get()).join('|').toStdString();
    EXPECT_LT(transcription.status().fraction, 0.95) << "the server has not read it all yet";
    ViewTest::screenshot(*view, "detail-uploading-slow-line");
    ASSERT_TRUE(ViewTest::waitUntil([this] { return !transcription.isBusy(); }, 15000));
    // The text from the server's answer is saved as the meeting's transcript.
    EXPECT_EQ(store.recording(recording.id)->transcript, QStringLiteral("Read slowly."));
}

// Half an hour of sound: the card shows the media's time extracted, and its
// Cancel ends the job at once with nothing left behind and no failure.
TEST_F(DetailViewTest, CancelStopsALongExtractionAndLeavesNothing)
{
    Recording recording = ViewTest::meeting("Half-hour call", 1800);
    recording.mediaFilename = QStringLiteral("recording.wav");
    ViewTest::makeMediaFile(store, recording,
                            {"-f", "lavfi", "-i", "sine=frequency=440:duration=1800:sample_rate=8000", "-c:a", "pcm_s16le"});
    useTheCloudAt(*this, QStringLiteral("http://127.0.0.1:9"));
    show(recording);
    // The folder's files before the job, to check afterwards that nothing was added or left
    // behind.
    const QStringList files = QDir(store.folderPath(recording.id)).entryList(QDir::Files);
    transcribe(*view);

    ASSERT_TRUE(ViewTest::waitUntil([this] {
        const TranscriptionManager::Status& status = transcription.status();
        return status.kind == TranscriptionManager::Status::Kind::extractingAudio && status.fraction > 0;
    }, 15000));
    EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("Extracting audio from the recording…"));
    // The 1800-second length shows as 30:00 in the progress text.
    EXPECT_TRUE(showsText(*view, [](const QString& text) { return text.endsWith(" of 30:00 of the recording done."); }))
        << ViewTest::visibleTexts(view.get()).join('|').toStdString();
    ViewTest::screenshot(*view, "detail-extracting-long-meeting");
    QPushButton* cancel = shownButton(view.get(), "Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->click();

    ASSERT_TRUE(ViewTest::waitUntil([this] { return !transcription.isBusy(); }));
    // Cancel leaves an idle status, not a failure.
    EXPECT_EQ(transcription.status(), TranscriptionManager::Status::idle());
    // No temporary or partial file remains in the meeting's folder.
    EXPECT_EQ(QDir(store.folderPath(recording.id)).entryList(QDir::Files), files);
    EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("No transcript yet"));
}

namespace {
TEST_F(DetailViewTest, ReplayStaysOpenAndTheSamePlayerLoadsTheOtherMeeting)
{
    Recording first = ViewTest::meeting("First");
    first.mediaFilename = QStringLiteral("recording.m4a");
    ViewTest::makeMediaFile(store, first, oneSecondTone);
    Recording second = ViewTest::meeting("Second");
    second.mediaFilename = QStringLiteral("recording.m4a");
    ViewTest::makeMediaFile(store, second, oneSecondTone);
    store.save(second);
    show(first).setReplayExpanded(true);
    PlayerView* player = view->player();
    ASSERT_NE(player, nullptr);
    // The player has loaded the first meeting's media path.
    EXPECT_EQ(player->player().path(), RecordingDetailView::mediaPath(store, first));

    view->setRecording(*store.recording(second.id));
    // The same player object is kept and loads the second meeting's file.
    EXPECT_EQ(view->player(), player);
    EXPECT_EQ(player->player().path(), RecordingDetailView::mediaPath(store, second));

    view->setReplayExpanded(false);
    // Closing Replay removes the player.
    EXPECT_EQ(view->player(), nullptr);
}

// Without its media file a meeting still shows what else it holds; only a
// meeting with nothing else gets the not-playable page, which offers its folder
// too, so an unfinished file can be kept.
TEST_F(DetailViewTest, MissingMediaKeepsTheTabsWhenTheMeetingHoldsMore)
{
    const QString missing = QStringLiteral(
        "The media file of this meeting is missing. It may have been moved or deleted; the transcript, notes and "
        "chat are still here.");
    const ChatMessage question = questionAskedNow();
    struct Case {
        const char* holds;
        std::function<void(Recording&)> fill;
        BodyState expected;
    };
    // No media file is made in these cases. Each case with something stored keeps the tabs and
    // shows the missing-file notice. The nothing cases clear transcript and chat; with no end time
    // the meeting is not playable either way.
    const Case cases[] = {
        {"transcript", [](Recording& r) { r.transcript = QStringLiteral("Hello everyone"); }, BodyState::mediaMissing},
        {"notes", [](Recording& r) { r.notes = MeetingNotes(); }, BodyState::mediaMissing},
        {"chat", [&question](Recording& r) { r.chatHistory = QList<ChatMessage>{question}; }, BodyState::mediaMissing},
        {"own notes", [](Recording& r) { r.userNotes = QStringLiteral("Ask about the budget"); },
         BodyState::mediaMissing},
        {"nothing", [](Recording& r) { r.transcript = QString(); r.chatHistory = QList<ChatMessage>(); },
         BodyState::notPlayable},
        {"nothing, never ended", [](Recording& r) { r.endedAt.reset(); }, BodyState::notPlayable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds);
        Recording recording = ViewTest::meeting(QString::fromLatin1(c.holds));
        c.fill(recording);
        EXPECT_EQ(show(recording).bodyState(), c.expected);
        const QStringList texts = ViewTest::visibleTexts(view.get());
        // Both pages offer Show in Files.
        EXPECT_NE(shownButton(view.get(), "Show in Files"), nullptr);
        if (c.expected == BodyState::mediaMissing) {
            EXPECT_TRUE(texts.contains(missing)) << texts.join('|').toStdString();
            EXPECT_FALSE(texts.contains("Replay"));
            EXPECT_TRUE(view->findChild<QTabBar*>()->isVisible());
            // Asking for Replay without the file gives no player.
            view->setReplayExpanded(true);
            EXPECT_EQ(view->player(), nullptr);
            // Delete is offered only on the not-playable page.
            EXPECT_EQ(shownButton(view.get(), "Delete recording"), nullptr);
            ViewTest::screenshot(*view, "detail-media-missing");
        } else {
            EXPECT_TRUE(texts.contains("Recording not playable"));
            EXPECT_NE(shownButton(view.get(), "Delete recording"), nullptr);
        }
    }

    // The file coming back brings the player back.
    Recording returning = ViewTest::meeting("Returning");
    returning.transcript = QStringLiteral("Hello");
    returning.mediaFilename = QStringLiteral("recording.m4a");
    // The file is made only after the meeting is shown, and the redraw finds it.
    EXPECT_EQ(show(returning).bodyState(), BodyState::mediaMissing);
    ViewTest::makeMediaFile(store, returning, oneSecondTone);
    redraw(returning.id);
    EXPECT_EQ(view->bodyState(), BodyState::normal);
    EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("Replay"));
    EXPECT_FALSE(ViewTest::visibleTexts(view.get()).contains(missing));
}

// A media file put back while its meeting is open counts again as soon as the
// meeting is shown again or the window comes to the front: the notices go, the
// player is offered and Re-transcribe can be pressed, as they come back when it
// goes again.
TEST_F(DetailViewTest, AMediaFilePutBackIsFoundWhenShownOrWhenTheWindowIsActivated)
{
    const QString missing = QStringLiteral(
        "The media file of this meeting is missing. It may have been moved or deleted; the transcript, notes and "
        "chat are still here.");
    const QString cannot = QStringLiteral("The media file of this meeting is missing, so it can't be transcribed.");
    Recording recording = ViewTest::meeting("Put back");
    recording.transcript = QStringLiteral("Hello everyone.");
    recording.mediaFilename = QStringLiteral("recording.m4a");
    ViewTest::makeMediaFile(store, recording, oneSecondTone);
    const QString media = store.mediaPath(recording);
    const QString aside = media + QStringLiteral(".moved");
    // Processes pending events before looking, so the button reflects the latest state.
    const auto retranscribe = [this] {
        QApplication::processEvents();
        return shownButton(view.get(), "Re-transcribe");
    };
    // The screen sits in a window, as in the main window, which passes its activation down.
    QWidget window;
    // A parent window of the fixture's own size, whose activation reaches the view.
    window.resize(900, 700);
    const struct {
        const char* name;
        std::function<void()> look;
    } ways[] = {
        {"shown again", [&] { redraw(recording.id); }},
        {"window activated", [&] {
             // Clearing the active window first makes setting it again a real change, so the view
             // gets an activation.
             QApplication::setActiveWindow(nullptr);
             QApplication::setActiveWindow(&window);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts with the file moved aside, then shows the meeting inside the window.
        ASSERT_TRUE(QFile::rename(media, aside));
        show(recording);
        view->setParent(&window);
        view->show();
        window.show();
        ASSERT_EQ(view->bodyState(), BodyState::mediaMissing);
        ASSERT_NE(retranscribe(), nullptr);
        // Without the file Re-transcribe is disabled, with a tooltip that says why.
        EXPECT_FALSE(retranscribe()->isEnabled());
        EXPECT_EQ(retranscribe()->toolTip(), cannot);

        ASSERT_TRUE(QFile::rename(aside, media));
        // Only the chosen way of looking, redraw or activation, may make the view see the restored
        // file.
        way.look();
        EXPECT_EQ(view->bodyState(), BodyState::normal);
        EXPECT_TRUE(retranscribe()->isEnabled());
        EXPECT_NE(retranscribe()->toolTip(), cannot);
        EXPECT_FALSE(ViewTest::visibleTexts(view.get()).contains(missing));
        EXPECT_TRUE(ViewTest::visibleTexts(view.get()).contains("Replay"));
        ViewTest::screenshot(*view, QStringLiteral("detail-media-put-back-") + QString::fromLatin1(way.name));

        // Moving the file away again must bring the notices back the same way.
        ASSERT_TRUE(QFile::rename(media, aside));
        way.look();
        EXPECT_EQ(view->bodyState(), BodyState::mediaMissing);
        EXPECT_FALSE(retranscribe()->isEnabled());
        // The file goes back so the next way starts from the same place.
        ASSERT_TRUE(QFile::rename(aside, media));
        // The window does not outlive the screen it holds.
        view.reset();
    }
}

// Without a file manager on the bus nor any program to open folders with,
// "Show in Files" says so and gives the folder's path to copy.
TEST_F(DetailViewTest, ShowInFilesWithoutAFileManagerGivesTheFolderPath)
{
    Recording recording = ViewTest::meeting("Nowhere to show");
    ViewTest::makeMediaFile(store, recording, oneSecondTone);
    QTemporaryDir emptyPath;
    // PATH points at an empty temporary folder, so no program to open folders is found. The guard
    // restores it when the test leaves scope, also after a failed ASSERT.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    show(recording).showInFiles();
    // The notice may arrive after a delay, so the wait allows up to 8 seconds.
    ASSERT_TRUE(ViewTest::waitUntil([this] { return view->folderNotice() != nullptr; }, 8000));
    QMessageBox* notice = view->folderNotice();
    EXPECT_EQ(notice->text(), QStringLiteral("No file manager is set up on this computer to show the meeting's files."));
    // The notice gives the meeting's folder path to copy.
    EXPECT_EQ(notice->informativeText(), QStringLiteral("They are in this folder:\n") + store.folderPath(recording.id));
    TestSupport::pump(50);
    ViewTest::screenshot(*notice, "detail-show-in-files-without-file-manager");
    notice->accept();
}

TEST_F(DetailViewTest, NotPlayablePageShowsTheUnfinishedFileInTheFileManager)
{
    // The fake file manager must have registered, or the test stops here.
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.isRegistered());

    Recording unfinished = ViewTest::meeting("Unfinished");
    unfinished.endedAt.reset();
    // A few bytes at the media path and no end time give a not-playable meeting that still has a
    // file to show.
    TestSupport::writeFile(store.mediaPath(unfinished), "the first bytes of a movie");
    EXPECT_EQ(show(unfinished).bodyState(), BodyState::notPlayable);
    ViewTest::screenshot(*view, "detail-not-playable-with-show-in-files");
    shownButton(view.get(), "Show in Files")->click();
    // Waits until the fake file manager has been asked to show something.
    ViewTest::waitUntil([&fileManager] { return !fileManager.shown.isEmpty(); });

    ASSERT_EQ(fileManager.shown.size(), 1);
    // The file manager is asked, once, for the media file itself as a URL, not for the folder.
    EXPECT_EQ(QUrl(fileManager.shown.first()).toLocalFile(), store.mediaPath(unfinished));
}
}

