#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A keyring that keeps secrets by account. The program's is the desktop's
// Secret Service (DesktopKeyring.h), made once at start and handed to whoever
// keeps keys; there is no default one, so nothing reaches a keyring it was not
// handed. The calls block and may run on any thread.
class SecretStore {
public:
    // Tells "there was nothing to remove" from a failure of the keyring
    // (locked, absent), which leaves any stored secret in place.
    enum class RemoveOutcome { removed, notFound, failed };

    virtual ~SecretStore() = default;

    // Nothing when there is no such secret or the keyring cannot be read.
    virtual std::optional<QByteArray> read(const QString& account) const = 0;
    // Stores or replaces the secret in one step: a failed write keeps the old one.
    virtual bool write(const QString& account, const QByteArray& secret) = 0;
    virtual RemoveOutcome remove(const QString& account) = 0;
    // Whether there is a keyring at all. Without one every write fails, however
    // often it is tried.
    virtual bool isAvailable() const = 0;
};
