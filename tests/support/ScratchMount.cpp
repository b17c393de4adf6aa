/*
 * Mounts a size-limited tmpfs over a folder for the object's lifetime, keeps the strerror text
 * when the mount is refused, and detaches it lazily on destruction. fill and makeReadOnly work on
 * whatever is mounted at that same path, so a test checks isMounted before calling them.
 */
#include "support/ScratchMount.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

ScratchMount::ScratchMount(const QString& folder, int kilobytes) : m_folder(folder)
{
    QDir().mkpath(folder);
    // The tmpfs size option in kibibytes: 64 gives "size=64k".
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    if (!m_mounted)
        m_error = QString::fromUtf8(std::strerror(errno));
}

ScratchMount::~ScratchMount()
{
    // Lazily, so a file a test still holds open cannot keep it mounted.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

void ScratchMount::fill()
{
    QFile filler(m_folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    // Whole blocks go in until one write comes up short, which with an unbuffered file means the
    // tmpfs is nearly full. The one-byte loop then takes the last space, under 4096 bytes.
    while (filler.write(block) == block.size()) {
    }
    // The last partial block.
    while (filler.write("x", 1) == 1) {
    }
}

void ScratchMount::makeReadOnly()
{
    ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
}
