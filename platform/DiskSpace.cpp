#include "platform/DiskSpace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <cerrno>

bool DiskSpace::isNoSpaceError(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

std::optional<qint64> DiskSpace::availableBytes(const QString& path)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath())
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo storage(existing);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

QString DiskSpace::notEnoughSpaceText(const QString& folder, std::optional<qint64> neededBytes)
{
    const QString place = QDir::toNativeSeparators(folder);
    if (neededBytes)
        //: A write or download stopped on a full disk; %1 is the folder it writes to, %2 the size it needs
        return QCoreApplication::translate("DiskSpace",
                                           "There isn't enough free space in %1: %2 are needed. Free up some space "
                                           "and try again.")
            .arg(place, QLocale().formattedDataSize(*neededBytes, 1, QLocale::DataSizeSIFormat));
    //: A write stopped on a full disk; %1 is the folder it writes to
    return QCoreApplication::translate("DiskSpace",
                                       "There isn't enough free space in %1. Free up some space and try again.")
        .arg(place);
}
