/*
 * Prefers the installed theme icon and falls back to the bundled resource.
 */
#include "views/common/AppIcon.h"

QIcon applicationIcon()
{
    return QIcon::fromTheme(QStringLiteral("mirvel"), QIcon(QStringLiteral(":/app/mirvel.svg")));
}
