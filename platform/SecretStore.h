#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet), addressed by
// service and account. There is no fallback: without a secret service a read
// gives nothing and a write or removal gives false, so a secret never lands in
// a plain file. The calls block and may run on any thread.
namespace SecretStore {
std::optional<QByteArray> read(const QString& service, const QString& account);
// Stores or replaces the secret in one step: a failed write keeps the old one.
bool write(const QString& service, const QString& account, const QByteArray& secret);
// True when an item was removed.
bool remove(const QString& service, const QString& account);
// Tells "there was nothing to remove" from a failure of the service (locked,
// absent), which leaves any stored secret in place.
enum class RemoveOutcome { removed, notFound, failed };
RemoveOutcome removeItem(const QString& service, const QString& account);
// Whether the session bus has a secret service running, or one D-Bus starts on
// first use. Without one every write fails, however often it is tried.
bool serviceAvailable();
}
