#pragma once

#include "platform/SecretStore.h"

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet), each item
// addressed by the service name given here and an account. There is no
// fallback: without a secret service a read gives nothing and a write or
// removal fails, so a secret never lands in a plain file.
class DesktopKeyring final : public SecretStore {
public:
    explicit DesktopKeyring(QString service);

    std::optional<QByteArray> read(const QString& account) const override;
    bool write(const QString& account, const QByteArray& secret) override;
    RemoveOutcome remove(const QString& account) override;
    // Whether the session bus has a secret service running, or one D-Bus starts on first use.
    bool isAvailable() const override;

private:
    QString m_service;
};
