#pragma once

#include "library/Recording.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class ChatManager;
class ChatMessageList;
class ChatMessageModel;
class ErrorBanner;
class KeyStore;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class RecordingStore;

// The chat column of one meeting: its questions and replies, the engine that
// will answer, a field to ask, a pending-reply row, this meeting's chat error
// and Clear. Holds no chat logic: questions go to the ChatManager, and the
// history shown is that of the meeting value the owner hands in. Main thread.
class ChatPanel : public QWidget {
    Q_OBJECT
public:
    ChatPanel(ChatManager& chat, RecordingStore& store, KeyStore& keys, QWidget* parent = nullptr);

    // The meeting to show; the owner hands in the store's updated value after each save.
    void setRecording(const Recording& recording);
    const Recording& recording() const { return m_recording; }

    QPlainTextEdit* input() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }
    ChatMessageList* messageList() const { return m_list; }
    // Runs the send action (Return in the field, the send button, Ctrl+Return).
    void send();
    // Beside the meeting's open player the replies make do with less height.
    void setCompact(bool compact);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isSending() const;
    void refresh();
    // Puts a failed question back into the field once the manager has settled.
    void settleSentQuestion();
    void setInputEnabled(bool enabled);
    void updateInputHeight();
    void updateSendEnabled();

    ChatManager& m_chat;
    RecordingStore& m_store;
    Recording m_recording;

    QLabel* m_engineLabel = nullptr;
    QToolButton* m_clear = nullptr;
    ChatMessageModel* m_messages = nullptr;
    ChatMessageList* m_list = nullptr;
    ErrorBanner* m_errorBanner = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_send = nullptr;

    // The question last sent from this panel, until the manager has answered it.
    std::optional<QString> m_sentQuestion;
    bool m_inputHadFocus = false;
    QPointer<QWidget> m_focusParkedOn;

    bool m_wasSending = false;
};
