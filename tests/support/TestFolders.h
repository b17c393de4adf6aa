#pragma once

#include "platform/Folders.h"

#include <QtGlobal>

namespace TestSupport {
// The user's folders as a test or a benchmark hands them to the program: all
// below the temporary root of the process (MIRVEL_TEST_ROOT, set by TestMain
// and the benchmarks' PrivateHome), the XDG ones where those point the
// environment, and a home of its own. Without that root it stops the process
// rather than hand out folders that are not its own.
inline UserFolders folders()
{
    const QString root = qEnvironmentVariable("MIRVEL_TEST_ROOT");
    if (root.isEmpty())
        qFatal("MIRVEL_TEST_ROOT is not set: this process has no folders of its own");
    return {root + QStringLiteral("/home"), root + QStringLiteral("/XDG_DATA_HOME"),
            root + QStringLiteral("/XDG_CACHE_HOME"), root + QStringLiteral("/XDG_CONFIG_HOME"),
            root + QStringLiteral("/Documents")};
}
}
