#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QMutex>

// A keyring of the test's own, in memory, for the tests that need keys to be
// there or not: they never reach a keyring service, however they are started.
// Unavailable, it stands for a desktop without a keyring service: nothing
// reads, and every write and removal fails. Any thread.
class MemoryKeyring final : public SecretStore {
public:
    std::optional<QByteArray> read(const QString& account) const override
    {
        const QMutexLocker lock(&m_lock);
        if (!m_available || !m_secrets.contains(account))
            return std::nullopt;
        return m_secrets.value(account);
    }
    bool write(const QString& account, const QByteArray& secret) override
    {
        const QMutexLocker lock(&m_lock);
        if (m_available)
            m_secrets.insert(account, secret);
        return m_available;
    }
    RemoveOutcome remove(const QString& account) override
    {
        const QMutexLocker lock(&m_lock);
        if (!m_available)
            return RemoveOutcome::failed;
        return m_secrets.remove(account) ? RemoveOutcome::removed : RemoveOutcome::notFound;
    }
    bool isAvailable() const override
    {
        const QMutexLocker lock(&m_lock);
        return m_available;
    }
    void setAvailable(bool available)
    {
        const QMutexLocker lock(&m_lock);
        m_available = available;
    }

private:
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_secrets;
    bool m_available = true;
};
