#include "support/SmallFilesystem.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

SmallFilesystem::SmallFilesystem(const QString& folder, qint64 bytes) : m_folder(folder)
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.toUtf8().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromUtf8(std::strerror(errno));
}

SmallFilesystem::~SmallFilesystem()
{
    // Lazily, so a file a test still holds open cannot keep it mounted.
    if (m_mounted)
        ::umount2(m_folder.toUtf8().constData(), MNT_DETACH);
}
