#pragma once

#include <QIcon>

// Mirvel's own picture, the one its launcher shows: the installed icon theme's
// "mirvel", or the copy built into the program where none is installed.
QIcon applicationIcon();
