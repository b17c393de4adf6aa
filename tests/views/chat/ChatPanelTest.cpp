/*
 * Drives the chat panel over a real chat manager, a recording store and the fake API server from
 * the cloud-service fixture. Each test stores the keys it needs, scripts the server's replies,
 * saves a meeting and shows it. It then types into the input and sends, waiting on the manager's
 * status before reading what the panel shows. SetUp wires the store's change signal back into the
 * panel, so answers and history saved by the manager reach the panel. shownTexts joins the visible
 * label texts with the texts the message list paints, so checks need not know which widget shows a
 * line.
 */
#include "chat/ChatManager.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "platform/HttpClient.h"
#include "platform/SystemLanguageModel.h"
#include "support/CloudServiceFixture.h"
#include "support/TaskOutcome.h"
#include "support/TestFolders.h"
#include "support/TestSupport.h"
#include "views/chat/ChatMessageList.h"
#include "views/chat/ChatMessageModel.h"
#include "views/chat/ChatPanel.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Reply = FakeApiServer::Reply;

namespace {

// The texts of the labels shown and those the message list paints.
QStringList shownTexts(const ChatPanel& panel)
{
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        // Skips the list's selectable label, which repeats a message's text.
        if (label->isVisibleTo(&panel) && !label->text().isEmpty() && label != panel.messageList()->selectableText())
            texts.append(label->text());
    }
    const QAbstractItemModel& rows = *panel.messageList()->model();
    for (int row = 0; row < rows.rowCount(); ++row) {
        // Takes both the text and the speaker name of every row, so "You" and engine names can be
        // found too.
        for (int role : {int(Qt::DisplayRole), int(ChatMessageModel::SpeakerRole)}) {
            if (const QString text = rows.index(row, 0).data(role).toString(); !text.isEmpty())
                texts.append(text);
        }
    }
    return texts;
}

// Each row after the first stands below a parting line.
int dividers(const ChatPanel& panel)
{
    // Counted from the rows, with zero rather than minus one for an empty list.
    return std::max(0, panel.messageList()->model()->rowCount() - 1);
}

void pressReturn(QWidget* widget)
{
    // Carries "\r" as its text, as a real Return key press does.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(widget, &press);
}

bool waitUntil(const std::function<bool()>& done)
{
    // Checks up to 200 times with TestSupport::pump(20) in between, then once more, and returns
    // that last result.
    for (int i = 0; i < 200 && !done(); ++i)
        TestSupport::pump(20);
    return done();
}

class ChatPanelTest : public ::testing::Test, protected CloudServiceFixture {
protected:
    void SetUp() override
    {
        preferences.setNotesEngine(NotesEngine::automatic);
        // Both key arguments are empty here and in TearDown, so each test begins with the keys
        // cleared and sets its own.
        storeKeys(std::nullopt, std::nullopt);
        keys.refresh();
        // Forwards every store change for the shown meeting into the panel; with the panel as
        // context object, the connection ends when the panel is destroyed.
        QObject::connect(&store, &RecordingStore::recordingsChanged, &panel, [this] {
            if (const std::optional<Recording> current = store.recording(panel.recording().id))
                panel.setRecording(*current);
        });
        panel.resize(520, 560);
        panel.show();
    }
    void TearDown() override { storeKeys(std::nullopt, std::nullopt); }

    Recording meeting()
    {
        Recording made;
        made.id = QUuid::createUuid();
        made.title = QStringLiteral("Weekly");
        made.startedAt = QDateTime::currentDateTimeUtc();
        made.transcript = QStringLiteral("Ana: We ship Friday.");
        // Saved before returning, and the copy is read back, so the panel and the chat manager see
        // the stored version.
        store.save(made);
        return *store.recording(made.id);
    }

    void type(const QString& text)
    {
        panel.input()->setPlainText(text);
    }

    HttpClient http;
    ModelPreferences preferences{settings};
    const std::unique_ptr<SystemLanguageModel> systemModel = SystemLanguageModel::ofThisSystem();
    RecordingStore store{TestSupport::folders()};
    ChatManager chat{ChatEngines{http, settings, keys, preferences, *systemModel}};
    ChatPanel panel{chat, store, keys};
};

TEST_F(ChatPanelTest, EmptyStateHeaderAndBlankDrafts)
{
    panel.setRecording(meeting());
    const QStringList texts = shownTexts(panel);
    EXPECT_TRUE(texts.contains(QStringLiteral("No messages yet")));
    EXPECT_TRUE(texts.contains(QStringLiteral("· no key configured")));
    EXPECT_FALSE(panel.findChild<QToolButton*>()->isVisibleTo(&panel));  // Clear
    EXPECT_EQ(dividers(panel), 0);

    type(QStringLiteral("   "));
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    pressReturn(panel.input());
    // Return with only spaces sends nothing and leaves the draft in place.
    EXPECT_EQ(panel.input()->toPlainText(), QStringLiteral("   "));

    // Line breaks enable the button, but there is still nothing to send.
    type(QStringLiteral("\n\n"));
    EXPECT_TRUE(panel.sendButton()->isEnabled());
    // Calling send directly gets past the button state, yet it still sends nothing and no request
    // reaches the server.
    panel.send();
    EXPECT_EQ(panel.input()->toPlainText(), QStringLiteral("\n\n"));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ChatPanelTest, PendingReplyThenAnswerAndEngineLabel)
{
    storeKeys(QStringLiteral("sk-ant"), std::nullopt);
    keys.refresh();
    // Delayed 400 ms, so the pending state can be seen before the answer arrives.
    server.script("POST", "/v1/messages",
                  [] {
                      Reply reply = Reply::json(200, R"({"content":[{"type":"text","text":"On **Friday**."}]})");
                      reply.delay = 400ms;
                      return reply;
                  }());
    panel.setRecording(meeting());
    EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("· Claude")));

    type(QStringLiteral("When do we ship?"));
    pressReturn(panel.input());
    // The draft is cleared as soon as the question goes out.
    EXPECT_EQ(panel.input()->toPlainText(), QString());
    ASSERT_TRUE(waitUntil([&] { return shownTexts(panel).contains(QStringLiteral("Thinking…")); }));
    EXPECT_FALSE(panel.input()->isEnabled());
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    // Two rows, the question and the pending row, so one divider.
    EXPECT_EQ(dividers(panel), 1);
    EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("You")));

    ASSERT_TRUE(waitUntil([&] { return chat.status().kind == ChatManager::Status::Kind::idle; }));
    const QStringList texts = shownTexts(panel);
    EXPECT_TRUE(texts.contains(QStringLiteral("On **Friday**.")));  // plain text, never markup
    EXPECT_TRUE(texts.contains(QStringLiteral("Claude")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Thinking…")));
    EXPECT_EQ(dividers(panel), 1);
    EXPECT_TRUE(panel.input()->isEnabled());

    // A screenshot of the panel is saved only when this variable is set.
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        panel.grab().save(QString::fromUtf8(folder) + QStringLiteral("/chat-panel.png"));
}

TEST_F(ChatPanelTest, AnotherMeetingsPendingQuestionKeepsTheDraftAndErrorsShowHereOnly)
{
    storeKeys(QStringLiteral("sk-ant"), std::nullopt);
    server.script("POST", "/v1/messages", [] {
        Reply reply = Reply::json(500, R"({"error":"overloaded <b>now</b>"})");
        reply.delay = 400ms;
        return reply;
    }());
    const Recording other = meeting();
    const Recording shown = meeting();
    panel.setRecording(shown);
    // A question for another meeting, still pending while this meeting's draft is sent.
    auto elsewhere = chat.ask(QStringLiteral("Elsewhere"), other, store);

    type(QStringLiteral("Keep me"));
    EXPECT_TRUE(panel.input()->isEnabled());
    panel.send();
    // send keeps the draft while the manager is busy with the other meeting, even though the input
    // stays enabled.
    EXPECT_EQ(panel.input()->toPlainText(), QStringLiteral("Keep me"));
    // Waits for the other question to fail; its error must not appear on this meeting's panel.
    outcomeOf(std::move(elsewhere));
    EXPECT_FALSE(shownTexts(panel).contains(QStringLiteral("Chat error")));

    // A second 500, this time for the question sent from this panel.
    server.script("POST", "/v1/messages", Reply::json(500, R"({"error":"overloaded <b>now</b>"})"));
    panel.send();
    ASSERT_TRUE(waitUntil([&] { return chat.status().kind == ChatManager::Status::Kind::failed; }));
    const QStringList texts = shownTexts(panel);
    EXPECT_TRUE(texts.contains(QStringLiteral("Chat error")));
    // The server's error text is shown as it came, with its markup read as plain characters.
    EXPECT_TRUE(texts.contains(QStringLiteral(R"(Anthropic API error (HTTP 500): overloaded <b>now</b>)")));
    // The failed question is taken back, so the empty state shows again.
    EXPECT_TRUE(texts.contains(QStringLiteral("No messages yet")));
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        panel.grab().save(QString::fromUtf8(folder) + QStringLiteral("/chat-panel-error.png"));

    // Clicks each button labelled Dismiss, which must remove the error from the panel.
    for (QAbstractButton* button : panel.findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("Dismiss"))
            button->click();
    }
    EXPECT_FALSE(shownTexts(panel).contains(QStringLiteral("Chat error")));
}

// A proxy's error page reads as the status in words, on one line: the input
// stays where it was.
TEST_F(ChatPanelTest, AProxysErrorPageReadsAsItsStatus)
{
    storeKeys(QStringLiteral("sk-ant"), std::nullopt);
    // An HTML error page of the kind a proxy sends, with a 502 status set on the reply.
    Reply badGateway = Reply::bytes("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                    "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                    "</body>\r\n</html>\r\n", "text/html");
    badGateway.status = 502;
    server.script("POST", "/v1/messages", badGateway);
    panel.setRecording(meeting());
    // The input's top before the error, so the test can check that the error line pushes it down
    // by at most 80 px.
    const int inputTop = panel.input()->mapTo(&panel, QPoint(0, 0)).y();

    type(QStringLiteral("When do we ship?"));
    panel.send();
    ASSERT_TRUE(waitUntil([&] { return chat.status().kind == ChatManager::Status::Kind::failed; }));
    TestSupport::pump(50);
    EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("Anthropic API error (HTTP 502): Bad Gateway")));
    // No markup from the page may reach any shown text.
    for (const QString& text : shownTexts(panel))
        EXPECT_FALSE(text.contains(u'<')) << text.toStdString();
    EXPECT_LE(panel.input()->mapTo(&panel, QPoint(0, 0)).y(), inputTop + 80);
    if (const QByteArray folder = qgetenv("MIRVEL_SCREENSHOT_DIR"); !folder.isEmpty())
        panel.grab().save(QString::fromUtf8(folder) + QStringLiteral("/chat-panel-502.png"));
}

// Each reply is named by the engine that wrote it; one kept before engines were
// recorded takes the engine chosen now.
TEST_F(ChatPanelTest, RepliesKeepTheNameOfTheEngineThatWroteThem)
{
    storeKeys(QStringLiteral("sk-ant"), std::nullopt);
    keys.refresh();
    Recording recording = meeting();
    // Builds a message whose provider is given or left empty, like one kept before providers were
    // recorded.
    const auto said = [](ChatMessage::Role role, const char* text, std::optional<QString> provider) {
        ChatMessage message;
        message.role = role;
        message.content = QString::fromUtf8(text);
        message.timestamp = QDateTime::currentDateTimeUtc();
        message.provider = std::move(provider);
        return message;
    };
    recording.chatHistory = QList<ChatMessage>{said(ChatMessage::Role::user, "When?", std::nullopt),
                                               said(ChatMessage::Role::assistant, "Friday.", QStringLiteral("OpenAI GPT")),
                                               said(ChatMessage::Role::user, "Who?", std::nullopt),
                                               said(ChatMessage::Role::assistant, "Ana.", std::nullopt)};
    store.save(recording);
    panel.setRecording(*store.recording(recording.id));

    const QAbstractItemModel& rows = *panel.messageList()->model();
    const auto speaker = [&rows](int row) { return rows.index(row, 0).data(ChatMessageModel::SpeakerRole).toString(); };
    EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("· Claude")));
    // Row 1 keeps the name its message was saved with.
    EXPECT_EQ(speaker(1), QStringLiteral("OpenAI GPT"));
    // Row 3 has no provider, so it takes the engine chosen now.
    EXPECT_EQ(speaker(3), QStringLiteral("Claude"));
}

TEST_F(ChatPanelTest, TheFieldKeepsTheFocusAndAFailedQuestionComesBack)
{
    storeKeys(QStringLiteral("sk-ant"), std::nullopt);
    keys.refresh();
    // Both replies are delayed so the input can be seen disabled while each question is pending;
    // they are scripted in the order the questions are asked.
    Reply answer = Reply::json(200, R"({"content":[{"type":"text","text":"On Friday."}]})");
    answer.delay = 300ms;
    Reply refusal = Reply::json(500, R"({"error":"overloaded"})");
    refusal.delay = 300ms;
    server.script("POST", "/v1/messages", answer);
    server.script("POST", "/v1/messages", refusal);
    const Recording shown = meeting();
    panel.setRecording(shown);
    panel.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &panel; }));
    panel.input()->setFocus();
    // Anything but sending counts as settled, so this holds after both success and failure.
    const auto settled = [&] { return chat.status().kind != ChatManager::Status::Kind::sending; };

    type(QStringLiteral("When do we ship?"));
    pressReturn(panel.input());
    EXPECT_FALSE(panel.input()->isEnabled());
    ASSERT_TRUE(waitUntil(settled));
    // Focus is back in the input once it is enabled again.
    EXPECT_TRUE(panel.input()->hasFocus());

    type(QStringLiteral("And who presents?"));
    pressReturn(panel.input());
    EXPECT_EQ(panel.input()->toPlainText(), QString());
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(chat.status().kind, ChatManager::Status::Kind::failed);
    // The failed question is put back into the input.
    EXPECT_EQ(panel.input()->toPlainText(), QStringLiteral("And who presents?"));
    EXPECT_TRUE(panel.input()->hasFocus());
    // Only the first exchange was stored; the failed question is not kept in the history.
    EXPECT_EQ(store.recording(shown.id)->chatHistory.value_or(QList<ChatMessage>()).size(), 2);

    // A question refused at once, for want of a transcript, comes back too.
    Recording untranscribed = meeting();
    // No transcript, so the manager refuses the question without sending a request.
    untranscribed.transcript.reset();
    store.save(untranscribed);
    panel.setRecording(untranscribed);
    type(QStringLiteral("Anything?"));
    panel.send();
    // The error is looked up by recording id and belongs to this recording alone.
    EXPECT_EQ(chat.errorMessage(untranscribed.id), QStringLiteral("This recording has no transcript yet."));
    EXPECT_EQ(panel.input()->toPlainText(), QStringLiteral("Anything?"));
}

}  // namespace
