/*
 * Tests that a transcript panel shows the right progress or failure card, transcript body,
 * empty-state text and header buttons for each mix of recording, job status and failure. The
 * fixture's panel helper saves the recording, writes or removes its media file, and builds a fresh
 * panel whose request callback records each request's language and source. Tests then drive the
 * panel through setInputs, preference and key changes, or clicks on buttons found by their visible
 * text. They check the result through visibleTexts, findChild lookups and the recording read back
 * from the store. The request callback returns !busyElsewhere, so flipping that flag makes the
 * panel see its request refused.
 */
#include "DetailFixture.h"

#include "library/ModelPreferences.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/common/ErrorBanner.h"
#include "views/detail/SpeakerTranscriptView.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/TranscriptPanel.h"
#include "views/detail/TranscriptionProgressView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {
using Kind = TranscriptionManager::Status::Kind;

// Holds the two arguments the panel hands to the request callback. The defaulted == lets a whole
// ordered list of requests be checked in one EXPECT_EQ.
struct Request {
    std::optional<QString> language;
    std::optional<TranscriptionSource> source;
    bool operator==(const Request&) const = default;
};

// Builds a segment from its text, start and speaker id. In the content test a nullopt speaker
// gives plain text, while an empty QString speaker still gives the speakers view.
TranscriptSegment labelled(const QString& text, double start, std::optional<QString> speaker)
{
    TranscriptSegment segment;
    segment.text = text;
    segment.start = start;
    segment.speakerId = std::move(speaker);
    return segment;
}

class TranscriptPanelTest : public DetailFixture {
protected:
    // Deletes the OpenAI key and refreshes the store, so a key written by one test never changes
    // which re-transcribe control a later test finds.
    void TearDown() override
    {
        keys.deleteKey(KeyStore::openAIAccount);
        keys.refresh();
    }

    // The meeting has its media file unless told otherwise.
    TranscriptPanel& panel(TranscriptPanel::Inputs inputs, bool withMedia = true)
    {
        // Saved first, so later store lookups by id, such as renameSpeaker and store.recording,
        // find the meeting.
        store.save(inputs.recording);
        // The media file is written or removed before the panel is built, because the
        // media-missing test expects the controls to be disabled from the start.
        if (withMedia)
            TestSupport::writeFile(store.mediaPath(inputs.recording), "media");
        else
            QFile::remove(store.mediaPath(inputs.recording));
        // Assigning to shown destroys any earlier panel, so each call starts from scratch. The
        // request callback appends its arguments even when it then reports a refusal, and the
        // second callback counts dismissals.
        shown = std::make_unique<TranscriptPanel>(
            std::move(inputs),
            [this](auto language, auto source) {
                requests.append({language, source});
                return !busyElsewhere;
            },
            [this] { ++dismissals; }, store, keys, preferences);
        // A fixed size gives every screenshot the same layout and gives geometry checks, like the
        // naming note sitting above the speakers, a laid-out panel.
        shown->resize(700, 500);
        shown->show();
        return *shown;
    }
    // Only direct children of the panel are collected, so buttons inside the error banner or
    // progress card, such as Dismiss and Cancel, are left out. The list keeps child order, and the
    // content test compares that order exactly.
    QStringList headerControls() const
    {
        QStringList names;
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (button->isVisible())
                names.append(button->text());
        return names;
    }
    // Handles pending events before reading isVisible, then returns the first visible button
    // anywhere under the panel whose text matches exactly. Hidden buttons are skipped, and nullptr
    // comes back when none matches.
    QAbstractButton* control(const QString& text) const
    {
        QApplication::processEvents();
        for (QAbstractButton* button : shown->findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }

    // Owns the current panel; each call to panel() replaces it.
    std::unique_ptr<TranscriptPanel> shown;
    // Every request the panel made, in order, including ones the callback refused.
    QList<Request> requests;
    // When true the request callback returns false, which the panel takes as another transcription
    // already running.
    bool busyElsewhere = false;
    int dismissals = 0;
};

// The job's card (progress or failure) shows above the stored transcript, which
// stays in view beside it; the empty state only when there is neither.
TEST_F(TranscriptPanelTest, ContentFollowsTranscribingFailureSpeakersTextOrNothing)
{
    // Every variant shares base's id and differs only in transcript and segments. Base has
    // neither, so it takes the first-time path.
    Recording base = ViewTest::meeting("Content");
    Recording withEverything = base;
    withEverything.transcript = QStringLiteral("Plain words.");
    withEverything.segments = QList<TranscriptSegment>{labelled("Hello.", 0, "S1")};
    Recording plain = base;
    plain.transcript = QStringLiteral("Plain words.");
    plain.segments = QList<TranscriptSegment>{labelled("Plain words.", 0, std::nullopt)};
    Recording speakersOnly = base;
    // Segments without a transcript: its case shows speakers yet offers Transcribe. So the body
    // follows the segments, while the header follows the transcript.
    speakersOnly.segments = QList<TranscriptSegment>{labelled("Hello.", 0, QString())};
    Recording emptyTranscript = base;
    // An empty transcript: its case shows the empty state yet offers Export and Re-transcribe.
    emptyTranscript.transcript = QString();

    // In each case, job names the card above the body, shows names the body, and controls lists
    // the visible header buttons in their exact order.
    const struct {
        const char* name;
        Recording recording;
        bool transcribing;
        std::optional<QString> failure;
        const char* job;    // "progress", "failure" or ""
        const char* shows;  // "speakers", "text", "empty" or ""
        QStringList controls;
    } cases[] = {
        {"transcribing again", withEverything, true, QStringLiteral("old failure"), "progress", "speakers", {}},
        {"transcribing again, plain text", plain, true, std::nullopt, "progress", "text", {}},
        {"transcribing the first time", base, true, std::nullopt, "progress", "", {}},
        {"failed again", withEverything, false, QStringLiteral("<b>502</b> upstream"), "failure", "speakers",
         {"Export", "Re-transcribe"}},
        {"failed again, plain text", plain, false, QStringLiteral("down"), "failure", "text", {"Export", "Re-transcribe"}},
        {"failed the first time", base, false, QStringLiteral("down"), "failure", "", {"Transcribe"}},
        {"speakers", withEverything, false, std::nullopt, "", "speakers", {"Export", "Re-transcribe"}},
        {"speakers without transcript", speakersOnly, false, std::nullopt, "", "speakers", {"Transcribe"}},
        {"plain text", plain, false, std::nullopt, "", "text", {"Export", "Re-transcribe"}},
        {"empty transcript", emptyTranscript, false, std::nullopt, "", "empty", {"Export", "Re-transcribe"}},
        {"nothing", base, false, std::nullopt, "", "empty", {"Transcribe"}},
    };
    for (const auto& c : cases) {
        TranscriptionManager::Status status;
        // A running job is shown as extractingAudio and no job as idle. The id is base's, so the
        // status belongs to this very meeting.
        status.kind = c.transcribing ? Kind::extractingAudio : Kind::idle;
        status.recordingId = base.id;
        // Inputs are given in order: recording, whether a job runs, the last failure, and the job
        // status. The naming test adds a fifth, the naming failure.
        panel({c.recording, c.transcribing, c.failure, status});
        SCOPED_TRACE(c.name);
        const QString job = QString::fromUtf8(c.job);
        const QString shows = QString::fromUtf8(c.shows);
        EXPECT_EQ(shown->findChild<TranscriptionProgressView*>() != nullptr, job == "progress");
        EXPECT_EQ(shown->findChild<ErrorBanner*>() != nullptr, job == "failure");
        EXPECT_EQ(shown->findChild<SpeakerTranscriptView*>() != nullptr, shows == "speakers");
        const QStringList texts = ViewTest::visibleTexts(shown.get());
        // The plain text is painted as the turns are, without their header.
        const auto* painted = shown->findChild<SpeakerTurnList*>();
        // Plain text counts as shown when a SpeakerTurnList exists without the speakers view and
        // its first row holds the transcript's words.
        const bool plainText = painted && !shown->findChild<SpeakerTranscriptView*>()
                               && painted->model()->index(0, 0).data().toString() == "Plain words.";
        EXPECT_EQ(plainText, shows == "text");
        EXPECT_EQ(texts.contains("No transcript yet"), shows == "empty");
        // The panel's combo box is shown only while no job runs.
        EXPECT_EQ(shown->findChild<QComboBox*>()->isVisible(), !c.transcribing);
        EXPECT_EQ(headerControls(), c.controls);
        // The failure is checked only without a job. In the first case, "old failure" stays hidden
        // because the progress card takes the banner's place.
        if (c.failure && !c.transcribing) {
            // A message holding markup shows as the characters it holds.
            EXPECT_TRUE(texts.contains(*c.failure));
            // Any label holding the failure must use plain text, so "<b>502</b> upstream" appears
            // with its tags rather than as bold text.
            for (QLabel* label : shown->findChildren<QLabel*>()) {
                if (label->text() == *c.failure) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText);
                }
            }
            if (shows == "speakers")
                ViewTest::screenshot(*shown, "transcript-retranscribe-failed");
            // Dismiss lives inside the banner, not the header, and calls the dismissal callback
            // once. The counter is reset so the next case starts from zero.
            control("Dismiss")->click();
            EXPECT_EQ(dismissals, 1);
            dismissals = 0;
        }
        if (shows == "empty") {
            // With the fixture's preferences and no stored key, every empty case asks for a key.
            EXPECT_TRUE(texts.contains("Requires an OpenAI API key in Settings (Ctrl+,)."));
        }
    }
}

// The job's end brings the empty state back, or leaves the transcript as it was.
TEST_F(TranscriptPanelTest, TheTranscriptStaysAsTheJobComesAndGoes)
{
    Recording recording = ViewTest::meeting("Again");
    recording.transcript = QStringLiteral("Plain words.");
    TranscriptionManager::Status running;
    running.kind = Kind::extractingAudio;
    running.recordingId = recording.id;
    // An empty status means no job at all.
    panel({recording, false, std::nullopt, {}});
    // Kept so that the same widget can be compared against after the job has come and gone.
    const QWidget* text = shown->findChild<SpeakerTurnList*>();
    ASSERT_NE(text, nullptr);

    shown->setInputs({recording, true, std::nullopt, running});
    EXPECT_NE(shown->findChild<TranscriptionProgressView*>(), nullptr);
    shown->setInputs({recording, false, QStringLiteral("OpenAI API error (HTTP 503): Service Unavailable"), {}});
    EXPECT_NE(shown->findChild<ErrorBanner*>(), nullptr);
    shown->setInputs({recording, false, std::nullopt, {}});
    EXPECT_EQ(shown->findChild<ErrorBanner*>(), nullptr);
    // The same painted transcript all along: a long one is not laid out again.
    EXPECT_EQ(shown->findChild<SpeakerTurnList*>(), text);
    EXPECT_TRUE(text->isVisible());

    Recording untranscribed = ViewTest::meeting("First");
    // A first transcription in progress hides the empty state; handing in the idle inputs at 193
    // brings it back.
    panel({untranscribed, true, std::nullopt, running});
    EXPECT_FALSE(ViewTest::visibleTexts(shown.get()).contains("No transcript yet"));
    shown->setInputs({untranscribed, false, std::nullopt, {}});
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains("No transcript yet"));
}

// The empty state says what Transcribe will do with the engine chosen now.
TEST_F(TranscriptPanelTest, EmptyStateNamesTheChosenEngine)
{
    // The panel reads these preferences live: the source change at 210 alters the shown text
    // without building a new panel.
    ModelPreferences& prefs = preferences;
    prefs.setLocalWhisperModel(LocalWhisperModel::base);
    prefs.setTranscriptionSource(TranscriptionSource::localWhisper);
    panel({ViewTest::meeting("Empty"), false, std::nullopt, {}});
    QStringList texts = ViewTest::visibleTexts(shown.get());
    // The model is named through displayName, the same wording the settings use for it.
    EXPECT_TRUE(texts.contains(QStringLiteral("Click Transcribe to transcribe the audio on this computer with local "
                                              "Whisper (%1).").arg(displayName(LocalWhisperModel::base))));
    EXPECT_TRUE(texts.contains("Nothing leaves this computer. Choose the engine and model in Settings (Ctrl+,)."));
    EXPECT_FALSE(texts.contains("Requires an OpenAI API key in Settings (Ctrl+,)."));

    prefs.setTranscriptionSource(TranscriptionSource::openAIAPI);
    texts = ViewTest::visibleTexts(shown.get());
    EXPECT_TRUE(texts.contains("Click Transcribe to send the audio to OpenAI Whisper."));
    EXPECT_TRUE(texts.contains("Requires an OpenAI API key in Settings (Ctrl+,)."));

    // A key saved meanwhile: the caption no longer asks for one.
    ASSERT_TRUE(keys.write(QStringLiteral("sk-test"), KeyStore::openAIAccount));
    // The key only counts once the store is refreshed; the caption then changes on the panel
    // already shown.
    keys.refresh();
    texts = ViewTest::visibleTexts(shown.get());
    EXPECT_FALSE(texts.contains("Requires an OpenAI API key in Settings (Ctrl+,)."));
    EXPECT_TRUE(texts.contains("Uses the OpenAI API key saved in Settings (Ctrl+,)."));
}

TEST_F(TranscriptPanelTest, RequestsCarryTheChosenLanguageAndTheCloudOverride)
{
    Recording untranscribed = ViewTest::meeting("Requests");
    panel({untranscribed, false, std::nullopt, {}});
    // Spanish is chosen before clicking, so this first request carries "es" and no source
    // override.
    shown->setLanguageChoice(TranscriptPanel::LanguageChoice::spanish);
    control("Transcribe")->click();

    Recording local = untranscribed;
    local.transcript = QStringLiteral("hola");
    local.transcriptSource = TranscriptionSource::localWhisper;
    // A new panel starts on automatic language, so the plain Re-transcribe click at 237 sends
    // neither language nor source.
    panel({local, false, std::nullopt, {}});
    // Without an OpenAI key: the plain button.
    ASSERT_NE(control("Re-transcribe"), nullptr);
    EXPECT_EQ(control("Re-transcribe")->metaObject()->className(), QStringLiteral("QPushButton"));
    control("Re-transcribe")->click();

    // Storing a key turns it into the two-item menu without reopening the meeting.
    ASSERT_TRUE(keys.write(QStringLiteral("sk-test"), KeyStore::openAIAccount));
    keys.refresh();
    auto* menuButton = qobject_cast<QToolButton*>(control("Re-transcribe"));
    ASSERT_NE(menuButton, nullptr);
    // The menu holds three actions. The third sends the chosen language with the OpenAI API as
    // source; the first sends only the language, and automatic means no language at all.
    ASSERT_EQ(menuButton->menu()->actions().size(), 3);
    shown->setLanguageChoice(TranscriptPanel::LanguageChoice::english);
    menuButton->menu()->actions().value(2)->trigger();
    shown->setLanguageChoice(TranscriptPanel::LanguageChoice::automatic);
    menuButton->menu()->actions().value(0)->trigger();

    // A transcript from the service itself: the plain button, key or not.
    Recording cloud = local;
    cloud.transcriptSource = TranscriptionSource::openAIAPI;
    panel({cloud, false, std::nullopt, {}});
    EXPECT_EQ(control("Re-transcribe")->metaObject()->className(), QStringLiteral("QPushButton"));

    // In click order: Spanish first transcription; the plain button on a fresh panel; English with
    // the cloud override from the third action; automatic with no override from the first.
    EXPECT_EQ(requests, (QList<Request>{{QStringLiteral("es"), std::nullopt},
                                        {std::nullopt, std::nullopt},
                                        {QStringLiteral("en"), TranscriptionSource::openAIAPI},
                                        {std::nullopt, std::nullopt}}));
}

// Without its media file a meeting cannot be transcribed: every control that
// would try is disabled and says why, instead of failing with the extractor's words.
TEST_F(TranscriptPanelTest, WithoutItsMediaFileNothingOffersToTranscribe)
{
    const QString why = QStringLiteral("The media file of this meeting is missing, so it can't be transcribed.");
    Recording untranscribed = ViewTest::meeting("Media gone");
    Recording local = untranscribed;
    local.transcript = QStringLiteral("hola");
    local.transcriptSource = TranscriptionSource::localWhisper;
    const struct {
        const char* name;
        Recording recording;
        bool openAIKey;
        const char* control;
        const char* className;
    } cases[] = {
        {"first transcription", untranscribed, false, "Transcribe", "QPushButton"},
        {"again", local, false, "Re-transcribe", "QPushButton"},
        {"again, with the cloud menu", local, true, "Re-transcribe", "QToolButton"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The stored key decides whether Re-transcribe is a plain button or the cloud menu, so it
        // is set before each panel is built.
        if (entry.openAIKey)
            ASSERT_TRUE(keys.write(QStringLiteral("sk-test"), KeyStore::openAIAccount));
        else
            keys.deleteKey(KeyStore::openAIAccount);
        keys.refresh();
        panel({entry.recording, false, std::nullopt, {}});
        QAbstractButton* withMedia = control(QString::fromLatin1(entry.control));
        ASSERT_NE(withMedia, nullptr);
        EXPECT_TRUE(withMedia->isEnabled());
        // With the media present the tooltip is anything but the missing-media reason.
        EXPECT_NE(withMedia->toolTip(), why);

        // The same recording without its media file. The control keeps its class, so the menu
        // variant stays a QToolButton, only disabled.
        panel({entry.recording, false, std::nullopt, {}}, false);
        QAbstractButton* without = control(QString::fromLatin1(entry.control));
        ASSERT_NE(without, nullptr);
        EXPECT_EQ(without->metaObject()->className(), QString::fromLatin1(entry.className));
        EXPECT_FALSE(without->isEnabled());
        EXPECT_EQ(without->toolTip(), why);
        if (entry.openAIKey)
            ViewTest::screenshot(*shown, "transcript-media-missing");
    }
}

// A media file that goes while the meeting is open is found missing when the
// action runs: nothing is requested, the control says why, the transcript stays.
TEST_F(TranscriptPanelTest, AMediaFileGoneSinceThePanelWasBuiltIsFoundWhenTheActionRuns)
{
    const QString why = QStringLiteral("The media file of this meeting is missing, so it can't be transcribed.");
    Recording recording = ViewTest::meeting("Gone meanwhile");
    recording.transcript = QStringLiteral("Plain words.");
    panel({recording, false, std::nullopt, {}});
    ASSERT_TRUE(control("Re-transcribe")->isEnabled());

    // Removed after the panel was built, so only the check made when the button is clicked can
    // notice it.
    ASSERT_TRUE(QFile::remove(store.mediaPath(recording)));
    control("Re-transcribe")->click();

    // The click reached no request at all, so the callback never ran.
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains(why));
    EXPECT_FALSE(control("Re-transcribe")->isEnabled());
    EXPECT_EQ(control("Re-transcribe")->toolTip(), why);
    EXPECT_TRUE(shown->findChild<SpeakerTurnList*>()->isVisible());
    ViewTest::screenshot(*shown, "transcript-media-gone");

    // The file back: the notice goes when the meeting is handed in again, even
    // unchanged, and the request goes ahead.
    TestSupport::writeFile(store.mediaPath(recording), "media");
    // Handing in the inputs again, even unchanged, checks the media file anew and clears the
    // notice.
    shown->setInputs({recording, false, std::nullopt, {}});
    EXPECT_FALSE(ViewTest::visibleTexts(shown.get()).contains(why));
    EXPECT_TRUE(control("Re-transcribe")->isEnabled());
    control("Re-transcribe")->click();
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(TranscriptPanelTest, ARequestRefusedWhileAnotherMeetingIsTranscribedSaysSo)
{
    const QString notice = QStringLiteral("Another transcription is running. Try again when it has finished.");
    const Recording recording = ViewTest::meeting("Waiting");
    TranscriptionManager::Status elsewhere;
    elsewhere.kind = Kind::extractingAudio;
    // A random id makes this a job for another meeting, so this panel still offers Transcribe.
    elsewhere.recordingId = QUuid::createUuid();
    panel({recording, false, std::nullopt, elsewhere});
    // Another job running shows no notice by itself; only a refused request does.
    EXPECT_FALSE(ViewTest::visibleTexts(shown.get()).contains(notice));

    // The next request is refused, as it would be while the other job runs.
    busyElsewhere = true;
    control("Transcribe")->click();
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains(notice));
    ViewTest::screenshot(*shown, "transcript-busy-elsewhere");

    // The other job ending takes the notice away; a request that goes ahead shows none.
    TranscriptionManager::Status done;
    done.kind = Kind::done;
    done.recordingId = elsewhere.recordingId;
    // The other meeting's job finishing clears the notice.
    shown->setInputs({recording, false, std::nullopt, done});
    EXPECT_FALSE(ViewTest::visibleTexts(shown.get()).contains(notice));
    busyElsewhere = false;
    control("Transcribe")->click();
    EXPECT_FALSE(ViewTest::visibleTexts(shown.get()).contains(notice));
    // Both clicks reached the callback: the refused one is recorded too.
    EXPECT_EQ(requests.size(), 2);
}

// A failed naming says so once, quietly, right above the speakers it left
// unnamed, and goes when every speaker has a name or there is no failure.
TEST_F(TranscriptPanelTest, AFailedNamingIsOneQuietLineWhileASpeakerIsUnnamed)
{
    Recording recording = ViewTest::meeting("Naming");
    recording.transcript = QStringLiteral("Hi. Hello.");
    recording.segments = QList<TranscriptSegment>{labelled("Hi, I'm Ana.", 0, "Speaker 1"),
                                                  labelled("Hello Ana, Bea here.", 4, "Speaker 2")};
    const QString reason = QStringLiteral("Anthropic API error (HTTP 401): invalid x-api-key. Check the API key in "
                                          "Settings → Engines & Keys.");
    const QString note = QStringLiteral("Speakers weren't named automatically. ") + reason;
    // The fifth input is the reason speaker naming failed; the panel prefixes it to form the note.
    panel({recording, false, std::nullopt, {}, reason});
    ViewTest::screenshot(*shown, "transcript-naming-failed");
    // Exactly once, even though two speakers are unnamed.
    EXPECT_EQ(ViewTest::visibleTexts(shown.get()).count(note), 1);
    QLabel* shownNote = nullptr;
    for (QLabel* label : shown->findChildren<QLabel*>())
        if (label->text() == note)
            shownNote = label;
    ASSERT_NE(shownNote, nullptr);
    // The note's bottom edge lies above the speakers view's top edge.
    EXPECT_LT(shownNote->geometry().bottom(), shown->findChild<SpeakerTranscriptView*>()->geometry().top());

    // Renames through the static helper, which writes to the store. It then hands the panel the
    // stored recording and reports whether the note still shows.
    const auto renamed = [&](const QString& speaker, const QString& name) {
        TranscriptPanel::renameSpeaker(store, recording.id, speaker, name);
        shown->setInputs({*store.recording(recording.id), false, std::nullopt, {}, reason});
        return ViewTest::visibleTexts(shown.get()).contains(note);
    };
    EXPECT_TRUE(renamed("Speaker 1", "Ana")) << "Speaker 2 is still unnamed";
    EXPECT_FALSE(renamed("Speaker 2", "Bea"));
    // An empty name removes Speaker 2's name, so one speaker is unnamed again and the note
    // returns.
    EXPECT_TRUE(renamed("Speaker 2", "")) << "a name taken back leaves the speaker unnamed again";
    shown->setInputs({*store.recording(recording.id), false, std::nullopt, {}, std::nullopt});
    EXPECT_FALSE(ViewTest::visibleTexts(shown.get()).contains(note)) << "no failure, no note";
}

TEST_F(TranscriptPanelTest, SpeakerRenamesAreTrimmedAndBlanksRemoveTheName)
{
    Recording recording = ViewTest::meeting("Speakers");
    recording.transcript = QStringLiteral("Hi. Hello. Bye.");
    recording.segments = QList<TranscriptSegment>{labelled("Hi.", 0, "S1"), labelled("Hello.", 4, "S2"),
                                                  labelled("Bye.", 9, "S1")};
    // S2's name equals its id, which the chip treats as no name.
    recording.speakerNames = SpeakerNames{{"S2", "S2"}};
    panel({recording, false, std::nullopt, {}});
    ViewTest::screenshot(*shown, "transcript-speaker-turns");
    // One chip per distinct speaker: three segments from S1 and S2 give two.
    QList<SpeakerChip*> chips = shown->findChild<SpeakerTranscriptView*>()->chips();
    ASSERT_EQ(chips.size(), 2);

    // A name equal to the id opens an empty field; the popover hands the text as typed.
    chips[1]->click();
    ASSERT_NE(chips[1]->popover(), nullptr);
    EXPECT_TRUE(chips[1]->popover()->field()->text().isEmpty());
    chips[1]->popover()->field()->setText("  Bea  ");
    // The store ends with "Bea", so surrounding spaces are trimmed on the way to the store.
    chips[1]->popover()->save();
    EXPECT_EQ(store.recording(recording.id)->speakerNames, (SpeakerNames{{"S2", "Bea"}}));

    // Return in the field saves too.
    chips[0]->click();
    chips[0]->popover()->field()->setText("Ana");
    ViewTest::pressKey(chips[0]->popover()->field(), Qt::Key_Return);
    EXPECT_EQ(store.recording(recording.id)->speakerNames, (SpeakerNames{{"S1", "Ana"}, {"S2", "Bea"}}));

    // A name of only whitespace removes that speaker's entry.
    TranscriptPanel::renameSpeaker(store, recording.id, "S2", " \n ");
    EXPECT_EQ(store.recording(recording.id)->speakerNames, (SpeakerNames{{"S1", "Ana"}}));
    TranscriptPanel::renameSpeaker(store, recording.id, "S1", "   ");
    // Removing the last name leaves the map absent rather than empty.
    EXPECT_EQ(store.recording(recording.id)->speakerNames, std::nullopt) << "an empty map is stored as absent";

    Recording emptyMap = *store.recording(recording.id);
    // An empty map saved on purpose is also stored as absent after the next rename, even a blank
    // one for a speaker with no entry.
    emptyMap.speakerNames = SpeakerNames();
    store.save(emptyMap);
    TranscriptPanel::renameSpeaker(store, recording.id, "S1", "");
    EXPECT_EQ(store.recording(recording.id)->speakerNames, std::nullopt);

    // A meeting gone from the store is left alone.
    store.deleteRecording(recording.id);
    // Renaming a deleted meeting must not bring it back into the store.
    TranscriptPanel::renameSpeaker(store, recording.id, "S1", "Ana");
    EXPECT_FALSE(store.recording(recording.id).has_value());
}

TEST_F(TranscriptPanelTest, ProgressCardShowsEachStatus)
{
    const Recording recording = ViewTest::meeting("Progress");
    TranscriptionManager::Status uploading;
    uploading.kind = Kind::uploading;
    uploading.recordingId = recording.id;
    // 0.999 shows as "99%", so the share is not rounded up to 100.
    uploading.fraction = 0.999;
    panel({recording, true, std::nullopt, uploading});
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains("99%"));
    panel({recording, true, std::nullopt,
           TranscriptionManager::Status::uploading(recording.id, 0.45, QDateTime::currentDateTime().addSecs(-9), 55)});
    ViewTest::screenshot(*shown, "transcript-cloud-uploading");

    // A cloud job after a ten-second upload of 2:46 of audio: a third of the audio's length is left.
    TranscriptionManager::Status cloud;
    cloud.kind = Kind::processing;
    cloud.recordingId = recording.id;
    cloud.startedAt = QDateTime::currentDateTime().addSecs(-10);
    // 10 s of upload plus 166 s of audio over 3 makes about 65.3 s in all. With 10 s gone, about
    // 55 s are left, shown as "~55s left".
    cloud.estimatedTotal = 10 + 166 / 3.0;
    cloud.message = QStringLiteral("Whisper is processing the audio…");
    Recording again = recording;
    again.transcript = QStringLiteral("The words of the first transcription stay in view.");
    panel({again, true, std::nullopt, cloud});
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains("~55s left"));
    ViewTest::screenshot(*shown, "transcript-cloud-processing");

    TranscriptionManager::Status processing;
    processing.kind = Kind::processing;
    processing.recordingId = recording.id;
    processing.startedAt = QDateTime::currentDateTime().addSecs(-30);
    // 120 s estimated and 30 s gone leaves 90 s, shown as "~1m 30s left".
    processing.estimatedTotal = 120;
    processing.message = QStringLiteral("Identifying speakers…");
    panel({recording, true, std::nullopt, processing});
    QStringList texts = ViewTest::visibleTexts(shown.get());
    EXPECT_TRUE(texts.contains("Identifying speakers…"));
    EXPECT_TRUE(texts.contains("~1m 30s left")) << texts.join('|').toStdString();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
        return text.startsWith("Estimated from audio length. Local mode runs ~realtime on a recent laptop CPU");
    }));
    ViewTest::screenshot(*shown, "transcript-transcribing");

    // The same stage's next message replaces the heading.
    processing.realFraction = 0.5;
    processing.message = QStringLiteral("Transcribing locally…");
    shown->setInputs({recording, true, std::nullopt, processing});
    texts = ViewTest::visibleTexts(shown.get());
    EXPECT_TRUE(texts.contains("~30s left"));
    EXPECT_TRUE(texts.contains("50% of the audio processed."));
    EXPECT_TRUE(texts.contains("Transcribing locally…"));
    EXPECT_FALSE(texts.contains("Identifying speakers…"));

    TranscriptionManager::Status done;
    done.kind = Kind::done;
    done.recordingId = recording.id;
    shown->setInputs({recording, true, std::nullopt, done});
    // A done status while the job is still flagged as running shows only "Working…".
    EXPECT_TRUE(ViewTest::visibleTexts(shown.get()).contains("Working…"));
}
// One card through a whole job: its widgets are made once, and no step moves
// them or changes the card's height. Each step says what it waits for.
TEST_F(TranscriptPanelTest, TheProgressCardUpdatesInPlaceThroughEveryStep)
{
    // A four-hour meeting, so the extracting step can report hours of audio.
    const Recording recording = ViewTest::meeting("Four-hour workshop", 4 * 3600);
    const QDateTime now = QDateTime::currentDateTime();
    using Status = TranscriptionManager::Status;
    const struct {
        const char* name;
        Status status;
        QStringList texts;
    } steps[] = {
        {"downloading", Status::downloadingModel(recording.id, 0.45, "Downloading local Whisper model (~150 MB)…"),
         {"Downloading local Whisper model (~150 MB)…", "45% downloaded."}},
        {"extracting, length unknown", Status::extractingAudio(recording.id), {"Extracting audio from the recording…"}},
        {"extracting", Status::extractingAudio(recording.id, 0.25, 4 * 3600),
         {"Extracting audio from the recording…", "25%", "1:00:00 of 4:00:00 of the recording done."}},
        // A quarter sent in 10 s: 30 s more, then the service's 40 s.
        {"uploading", Status::uploading(recording.id, 0.25, now.addSecs(-10), 40),
         {"Uploading to Whisper…", "25%", "~1m 10s left: the rest of the upload, then about 40s of processing."}},
        {"processing", Status::processing(recording.id, now.addSecs(-30), 120, "Whisper is processing the audio…", {}),
         {"Whisper is processing the audio…", "~1m 30s left"}},
        {"past the estimate", Status::processing(recording.id, now.addSecs(-150), 120, "Whisper is processing the audio…", {}),
         {"Whisper is processing the audio…", "2m 30s so far",
          "Taking longer than estimated from the audio length; still working."}},
        {"done", Status::done(recording.id), {"Working…"}},
    };
    panel({recording, true, std::nullopt, steps[0].status});
    auto* card = shown->findChild<TranscriptionProgressView*>();
    ASSERT_NE(card, nullptr);
    // Snapshot of every widget in the card, compared after each step to show none were created or
    // destroyed.
    const QList<QWidget*> widgets = card->findChildren<QWidget*>();
    const int height = card->height();
    QLabel* heading = nullptr;
    for (QLabel* label : card->findChildren<QLabel*>())
        if (label->text() == steps[0].texts[0])
            heading = label;
    ASSERT_NE(heading, nullptr);
    // The heading's position inside the card, which no step may move.
    const QPoint headingAt = heading->mapTo(card, QPoint());
    int cancels = 0;
    QObject::connect(shown.get(), &TranscriptPanel::cancelRequested, [&cancels] { ++cancels; });

    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        shown->setInputs({recording, true, std::nullopt, step.status});
        QApplication::processEvents();
        const QStringList texts = ViewTest::visibleTexts(shown.get());
        for (const QString& text : step.texts)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join('|').toStdString();
        EXPECT_EQ(shown->findChild<TranscriptionProgressView*>(), card);
        EXPECT_EQ(card->findChildren<QWidget*>(), widgets) << "no widget is made again";
        EXPECT_EQ(card->height(), height);
        EXPECT_EQ(heading->mapTo(card, QPoint()), headingAt);
        // Only downloading and extracting offer Cancel: the first three steps, hence three cancels
        // at the end.
        const bool cancellable = step.status.kind == Kind::downloadingModel || step.status.kind == Kind::extractingAudio;
        EXPECT_EQ(control("Cancel") != nullptr, cancellable);
        if (cancellable)
            control("Cancel")->click();
        // The step name becomes the file name, with spaces turned into dashes and commas dropped.
        ViewTest::screenshot(*shown, QStringLiteral("progress-") + QString::fromLatin1(step.name).replace(' ', '-').remove(','));
    }
    EXPECT_EQ(cancels, 3);
}

TEST_F(TranscriptPanelTest, AModelDownloadShowsItsShareDownloadedAndCanBeCancelled)
{
    const Recording recording = ViewTest::meeting("Model download");
    const auto downloading = TranscriptionManager::Status::downloadingModel(
        recording.id, 0.45, QStringLiteral("Downloading local Whisper model (~150 MB)…"));
    panel({recording, true, std::nullopt, downloading});
    int cancels = 0;
    QObject::connect(shown.get(), &TranscriptPanel::cancelRequested, [&cancels] { ++cancels; });
    QStringList texts = ViewTest::visibleTexts(shown.get());
    EXPECT_TRUE(texts.contains("Downloading local Whisper model (~150 MB)…"));
    EXPECT_TRUE(texts.contains("45% downloaded.")) << texts.join('|').toStdString();
    ViewTest::screenshot(*shown, "transcript-downloading-model");

    // Progress moves the same card on, with no time left; its Cancel asks to stop the download.
    shown->setInputs({recording, true, std::nullopt,
                      TranscriptionManager::Status::downloadingModel(recording.id, 0.94, downloading.message)});
    texts = ViewTest::visibleTexts(shown.get());
    EXPECT_TRUE(texts.contains("94% downloaded."));
    // No text ending in " left": a download shows its share without a time estimate.
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& text) { return text.endsWith(" left"); }));
    ASSERT_NE(control("Cancel"), nullptr);
    control("Cancel")->click();
    EXPECT_EQ(cancels, 1);
}
}
