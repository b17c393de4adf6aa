#pragma once

#include <QString>

// A small tmpfs mounted over a folder while the object lives, hiding what the
// folder held, so a test can fill it up or make it read-only. Mounting needs
// root; `isMounted()` is false where the sandbox refuses it, and the test skips.
class ScratchMount {
public:
    ScratchMount(const QString& folder, int kilobytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isMounted() const { return m_mounted; }
    // Why mounting failed.
    const QString& error() const { return m_error; }
    // Writes a filler file until no byte is left.
    void fill();
    // Remounts read-only, keeping what is on it.
    void makeReadOnly();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_error;
};
