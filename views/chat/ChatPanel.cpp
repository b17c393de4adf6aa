#include "views/chat/ChatPanel.h"

#include "chat/ChatManager.h"
#include "views/chat/ChatMessageList.h"
#include "views/chat/ChatMessageModel.h"
#include "library/KeyStore.h"
#include "library/RecordingStore.h"
#include "views/common/DetachedTask.h"
#include "views/common/EmptyState.h"
#include "views/common/ErrorBanner.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>

namespace {

// Spaces and tabs only: a draft of line breaks still enables the button.
bool isBlankOnItsLine(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() && c != QLatin1Char('\n'); });
}

}  // namespace

ChatPanel::ChatPanel(ChatManager& chat, RecordingStore& store, KeyStore& keys, QWidget* parent)
    : QWidget(parent), m_chat(chat), m_store(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(plainLabel(tr("Chat"), TextStyle::headline, this));
    m_engineLabel = plainLabel(QString(), TextStyle::caption, this);
    header->addWidget(m_engineLabel);
    header->addStretch();
    m_clear = new QToolButton(this);
    m_clear->setIcon(symbolIcon(QStringLiteral("trash")));
    m_clear->setText(tr("Clear"));
    m_clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_clear->setAutoRaise(true);
    //: Tooltip of the chat panel's Clear button
    m_clear->setToolTip(tr("Clear the chat history for this recording"));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_chat.clearHistory(m_recording.id, m_store); });
    header->addWidget(m_clear);
    layout->addLayout(header);

    m_messages = new ChatMessageModel(this);
    m_list = new ChatMessageList(*m_messages, this);
    m_list->setObjectName(QStringLiteral("chatMessages"));
    setCompact(false);
    m_list->setStyleSheet(QStringLiteral("QListView#chatMessages { background: palette(base); border: 1px solid "
                                         "rgba(128, 128, 128, 51); border-radius: 8px; }"));
    m_list->setPlaceholder(new EmptyState(QStringLiteral("bubble.left.and.bubble.right"), tr("No messages yet"),
                                          tr("Ask anything about this meeting. Replies use the language of your question."),
                                          {TextStyle::caption, TextEmphasis::secondary}));
    // The replies get every point the window can spare.
    layout->addWidget(m_list, 1);

    m_errorBanner = new ErrorBanner(tr("Chat error"), QString(), [this] { m_chat.dismissError(); }, this);
    layout->addWidget(m_errorBanner);

    auto* inputRow = new QHBoxLayout();
    inputRow->setSpacing(8);
    m_input = new QPlainTextEdit(this);
    m_input->setPlaceholderText(tr("Ask about the meeting…"));
    m_input->setTabChangesFocus(true);
    m_input->installEventFilter(this);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        updateInputHeight();
        updateSendEnabled();
    });
    inputRow->addWidget(m_input, 1, Qt::AlignBottom);
    m_send = new QToolButton(this);
    m_send->setIcon(symbolIcon(QStringLiteral("paperplane.fill")));
    m_send->setIconSize(QSize(16, 16));
    m_send->setMinimumSize(36, 30);
    //: Tooltip of the chat panel's send button
    m_send->setToolTip(tr("Send (Ctrl+Return)"));
    connect(m_send, &QToolButton::clicked, this, &ChatPanel::send);
    inputRow->addWidget(m_send, 0, Qt::AlignBottom);
    layout->addLayout(inputRow);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &ChatPanel::send);

    connect(&m_chat, &ChatManager::statusChanged, this, &ChatPanel::refresh);
    connect(&m_chat, &ChatManager::statusChanged, this, &ChatPanel::settleSentQuestion);
    connect(&m_store, &RecordingStore::recordingsChanged, this, &ChatPanel::refresh);
    connect(&keys, &KeyStore::hasOpenAIChanged, this, &ChatPanel::refresh);
    connect(&keys, &KeyStore::hasAnthropicChanged, this, &ChatPanel::refresh);
    updateInputHeight();
    refresh();
}

void ChatPanel::setCompact(bool compact)
{
    m_list->setMinimumHeight(compact ? 120 : 200);
}

void ChatPanel::setRecording(const Recording& recording)
{
    const bool another = recording.id != m_recording.id;
    m_recording = recording;
    refresh();
    if (another)
        m_list->showNewest();
}

bool ChatPanel::isSending() const
{
    return m_chat.status().kind == ChatManager::Status::Kind::sending && m_chat.status().recordingId == m_recording.id;
}

void ChatPanel::send()
{
    const QString question = m_input->toPlainText().trimmed();
    // A question while any meeting's reply is pending would be dropped by the
    // manager: the draft stays instead, to be sent once the reply is in.
    if (question.isEmpty() || m_chat.status().kind == ChatManager::Status::Kind::sending)
        return;
    m_input->clear();
    m_sentQuestion = question;
    startDetached(m_chat.ask(question, m_recording, m_store));
}

void ChatPanel::settleSentQuestion()
{
    if (!m_sentQuestion)
        return;
    const ChatManager::Status& status = m_chat.status();
    if (status.kind == ChatManager::Status::Kind::sending)
        return;
    // The manager takes a failed question out of the history: it comes back
    // here, unless something new was typed meanwhile.
    if (status.kind == ChatManager::Status::Kind::failed && status.recordingId == m_recording.id
        && m_input->toPlainText().isEmpty()) {
        m_input->setPlainText(*m_sentQuestion);
        m_input->moveCursor(QTextCursor::End);
    }
    m_sentQuestion.reset();
}

bool ChatPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isReturn && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatPanel::refresh()
{
    // The label reads the keyring: once per redraw, shared by the header and every row.
    const std::optional<QString> label = chatProviderLabel(m_chat.engines());
    if (label) {
        m_engineLabel->setText(QStringLiteral("· ") + *label);
        setTextColor(m_engineLabel, emphasisColor(this, TextEmphasis::secondary));
    } else {
        m_engineLabel->setText(tr("· no key configured"));
        setTextColor(m_engineLabel, QColor(0xe6, 0x7e, 0x22));
    }
    const QList<ChatMessage> history = m_recording.chatHistory.value_or(QList<ChatMessage>());
    m_clear->setVisible(!history.isEmpty());
    const bool sending = isSending();
    m_messages->setMessages(history, label.value_or(tr("Assistant")), sending);

    const std::optional<QString> error = m_chat.errorMessage(m_recording.id);
    m_errorBanner->setVisible(error.has_value());
    m_errorBanner->setMessage(error.value_or(QString()));

    setInputEnabled(!sending);
    updateSendEnabled();
    // The question just asked comes into view with its pending reply; the
    // reply itself only follows a reader who is at the bottom.
    if (sending && !m_wasSending)
        m_list->showNewest();
    m_wasSending = sending;
}

void ChatPanel::setInputEnabled(bool enabled)
{
    if (enabled == m_input->isEnabled())
        return;
    if (!enabled) {
        // Disabling moves the focus away; note where, so that it can come back.
        const bool hadFocus = m_input->hasFocus();
        m_input->setEnabled(false);
        m_focusParkedOn = hadFocus ? QApplication::focusWidget() : nullptr;
        m_inputHadFocus = hadFocus;
        return;
    }
    m_input->setEnabled(true);
    // A follow-up typed as soon as the reply is in lands in the field, unless
    // the user put the focus somewhere else meanwhile.
    if (m_inputHadFocus && QApplication::focusWidget() == m_focusParkedOn.data())
        m_input->setFocus(Qt::OtherFocusReason);
    m_inputHadFocus = false;
    m_focusParkedOn = nullptr;
}

void ChatPanel::updateInputHeight()
{
    const int lines = std::clamp(int(m_input->document()->lineCount()), 1, 5);
    const int lineHeight = m_input->fontMetrics().lineSpacing();
    const int frame = int(m_input->document()->documentMargin() * 2) + m_input->frameWidth() * 2;
    m_input->setFixedHeight(lines * lineHeight + frame + 2);
}

void ChatPanel::updateSendEnabled()
{
    m_send->setEnabled(!isSending() && !isBlankOnItsLine(m_input->toPlainText()));
}

