#pragma once

#include "platform/UserFacingError.h"

#include <QString>

#include <optional>

// Free space and the full-disk failure. A write that failed because the disk
// or the user's quota is full (ENOSPC, EDQUOT) becomes `DiskFullError`, whose
// text tells the user so, whatever words the system's own message uses.
namespace DiskSpace {
// True for the error codes of a full disk or an exhausted quota.
bool isNoSpaceError(int code);
// Bytes the user may still write on the file system holding `path`, which may
// not exist yet (its nearest existing folder is asked); nothing when unknown.
std::optional<qint64> availableBytes(const QString& path);
// "There isn't enough free space …" for writing into `folder`, naming the
// bytes needed when known.
QString notEnoughSpaceText(const QString& folder, std::optional<qint64> neededBytes = std::nullopt);
}

class DiskFullError : public UserFacingError {
public:
    explicit DiskFullError(const QString& folder, std::optional<qint64> neededBytes = std::nullopt)
        : UserFacingError(DiskSpace::notEnoughSpaceText(folder, neededBytes)) {}
};
