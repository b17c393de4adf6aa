#pragma once

#include <QString>

// A tmpfs of a given size mounted over a folder while the object lives, so a
// test can fill a disk. Mounting needs root (or CAP_SYS_ADMIN); where it is
// not allowed, isMounted() is false and the test skips.
class SmallFilesystem {
public:
    SmallFilesystem(const QString& folder, qint64 bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool isMounted() const { return m_mounted; }
    // Why mounting failed.
    const QString& error() const { return m_error; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
