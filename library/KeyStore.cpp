/*
 * Reads and writes API keys through a SecretStore. read() turns stored bytes into text only when
 * they are well-formed UTF-8, and usableKey() further drops empty keys. refresh() caches, per
 * provider, whether a usable key exists. Writes and removals go to the keyring directly and leave
 * those cached flags untouched.
 */
#include "library/KeyStore.h"

#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QStringDecoder>

KeyStore::KeyStore(SecretStore& keyring, QObject* parent) : QObject(parent), m_keyring(keyring)
{
    refresh();
}

void KeyStore::refresh()
{
    // Both signals are emitted on every refresh, whether or not the flag changed.
    m_hasOpenAI = usableKey(openAIAccount).has_value();
    emit hasOpenAIChanged();
    m_hasAnthropic = usableKey(anthropicAccount).has_value();
    emit hasAnthropicChanged();
}

std::optional<QString> KeyStore::usableKey(const QString& account) const
{
    std::optional<QString> key = read(account);
    // A key that is stored but empty counts as absent for the engines.
    if (key && key->isEmpty())
        return std::nullopt;
    return key;
}

std::optional<QString> KeyStore::read(const QString& account) const
{
    const std::optional<QByteArray> bytes = m_keyring.read(account);
    if (!bytes)
        return std::nullopt;
    // Stateless so that a sequence cut off at the end counts as invalid; the
    // initial byte-order mark is kept because the key is returned as stored.
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*bytes);
    // Malformed or truncated UTF-8 yields nothing, as if no key were stored.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool KeyStore::write(const QString& key, const QString& account)
{
    return m_keyring.write(account, key.toUtf8());
}

bool KeyStore::keyringAvailable() const
{
    return m_keyring.isAvailable();
}

QString KeyStore::keyringMissingText()
{
    //: Saving an API key failed because the desktop runs no secret service
    return QCoreApplication::translate("KeyStore",
                                       "No keyring service is running, so the key can't be saved. Install and start "
                                       "one — GNOME Keyring (gnome-keyring) or KWallet — then save again. Mirvel keeps "
                                       "keys only in the keyring, never in a file.");
}

bool KeyStore::deleteKey(const QString& account)
{
    // deleteKey and clearKey differ only in which remove outcomes count as true: here only
    // removed, in clearKey anything but failed.
    return m_keyring.remove(account) == SecretStore::RemoveOutcome::removed;
}

bool KeyStore::clearKey(const QString& account)
{
    return m_keyring.remove(account) != SecretStore::RemoveOutcome::failed;
}
