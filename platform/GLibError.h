#pragma once

// GLib names a struct member "signals", which Qt defines as a macro: GLib goes
// before any Qt header.
#include <glib.h>

namespace GLib {
// Frees the error and tells whether there was one.
inline bool failed(GError*& error)
{
    if (!error)
        return false;
    g_error_free(error);
    error = nullptr;
    return true;
}
}
