#pragma once

#include <QString>

#include <optional>

// A D-Bus session bus of this test process's own, which the process's session
// bus is pointed at: the keyring tests store and remove real items there and
// never in the keyring of the session they were started from, however they
// are started. Started on first use, which must come before anything in the
// process talks to the session bus (GLib keeps its first connection for the
// whole process), so a process uses one of the two; the bus and its services
// end with the process. Each gives nothing once the bus is the process's, else
// why not, and the test must not go on.
namespace PrivateSessionBus {
// With GNOME Keyring's secret service on it, unlocked by a throw-away password.
std::optional<QString> startWithKeyring();
// With no secret service on it, nor one it could start.
std::optional<QString> startWithoutKeyring();
}
