#pragma once

#include <QWidget>

class KeyStore;
class QLabel;
class QLineEdit;
class QPushButton;

// One API key: a masked field filled once from the keyring, Save and Clear, and
// the last outcome as a short message. The key goes only to the keyring; the
// field's text is wiped when the block goes. A keyring failure keeps the field
// and says so. Main thread; does not own the key store.
class KeyBlock : public QWidget {
    Q_OBJECT
public:
    KeyBlock(KeyStore& keys, QString account, const QString& placeholder, QWidget* parent = nullptr);
    ~KeyBlock() override;

    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* clearButton() const { return m_clear; }
    QString feedback() const;

    // Save is offered once the text holds more than spaces and tabs.
    static bool hasKeyText(const QString& text);
    // The key as stored: the text without white space or line breaks at either end.
    static QString storedForm(const QString& text);

    void save();
    void clear();

private:
    void showFeedback(const QString& text);

    KeyStore& m_keys;
    QString m_account;
    QLineEdit* m_field = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_feedback = nullptr;
};
