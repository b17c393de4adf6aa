#pragma once

#include <QObject>
#include <QString>

#include <optional>

class SecretStore;

// The user's API keys, kept only in the keyring the store is handed, which
// must outlive it: the program hands it the desktop's secret service under
// `service`, the tests keyrings of their own. The application object makes the
// one the program uses and hands it to whoever reads or stores a key. The
// flags tell the views whether each key is there; the key operations leave
// them alone, so whoever writes or deletes a key calls refresh() afterwards.
class KeyStore : public QObject {
    Q_OBJECT
public:
    // The service name the program's keys carry in the desktop's keyring.
    static inline const QString service = QStringLiteral("com.mirvel.app");
    static inline const QString openAIAccount = QStringLiteral("openai-api-key");
    static inline const QString anthropicAccount = QStringLiteral("anthropic-api-key");

    // Reads both keys at once.
    explicit KeyStore(SecretStore& keyring, QObject* parent = nullptr);

    bool hasOpenAI() const { return m_hasOpenAI; }
    bool hasAnthropic() const { return m_hasAnthropic; }

    // Re-reads both keys and assigns both flags, announcing each assignment.
    void refresh();

    // The key as stored; nothing when absent, unreadable or not UTF-8. Any thread.
    std::optional<QString> read(const QString& account) const;
    // The key the engines use: as stored, and only when not empty. Any thread.
    std::optional<QString> usableKey(const QString& account) const;
    // Stores the key unchanged, replacing any earlier one; true when stored.
    bool write(const QString& key, const QString& account);
    // Whether there is a keyring service to keep keys in. When a write fails
    // without one, trying again cannot help: the user needs to start one.
    bool keyringAvailable() const;
    // What the views say when a key cannot be saved for want of a keyring service.
    static QString keyringMissingText();
    // True when a key was removed.
    bool deleteKey(const QString& account);
    // True when no key is stored afterwards ("nothing to remove" included);
    // false when the keyring failed and any stored key is still there.
    bool clearKey(const QString& account);

signals:
    void hasOpenAIChanged();
    void hasAnthropicChanged();

private:
    SecretStore& m_keyring;
    bool m_hasOpenAI = false;
    bool m_hasAnthropic = false;
};
