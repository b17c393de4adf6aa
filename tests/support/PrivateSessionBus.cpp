// GLib names a struct member "signals", which Qt defines as a macro: GLib goes first.
#include <gio/gio.h>

#include "support/PrivateSessionBus.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <variant>

#include <sys/prctl.h>

namespace {
const char* const secretService = "org.freedesktop.secrets";

struct Bus {
    QByteArray address;
    QString folder;
};

// A session bus as the desktop's own configuration makes one, but activating no service.
std::variant<Bus, QString> startBus()
{
    const QString folder = TestSupport::temporaryRoot() + QStringLiteral("/session-bus");
    QFile config(folder + QStringLiteral("/bus.conf"));
    if (!QDir().mkpath(folder) || !config.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + config.fileName();
    config.write(QStringLiteral(R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>)")
                     .arg(folder)
                     .toUtf8());
    config.close();

    // Kept to the end: the bus ends with the process, however that ends, and
    // the services on it leave when it goes.
    static QProcess* const bus = new QProcess;
    bus->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // What it says goes to the test's own output, never into a pipe nobody empties.
    bus->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                               QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!bus->waitForReadyRead(10000))
        return QStringLiteral("dbus-daemon did not start (its messages are above)");
    return Bus{bus->readLine().trimmed(), folder};
}

std::optional<QString> startKeyring(const Bus& bus)
{
    const QString runtime = bus.folder + QStringLiteral("/runtime");
    if (!QDir().mkpath(runtime)
        || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("cannot make ") + runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), bus.folder + QStringLiteral("/data"));
    environment.insert(QStringLiteral("HOME"), bus.folder);
    QProcess keyring;
    keyring.setProcessEnvironment(environment);
    // It hands the secret service to a daemon of its own and leaves once that runs.
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    keyring.write("mirvel-test-keyring");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(10000) || keyring.exitStatus() != QProcess::NormalExit || keyring.exitCode() != 0)
        return QStringLiteral("gnome-keyring-daemon did not start: ")
               + QString::fromLocal8Bit(keyring.readAllStandardError());
    return std::nullopt;
}

// Whether a client owns that name on the bus; nothing when the bus does not answer.
std::optional<bool> hasOwner(GDBusConnection* connection, const char* name)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return std::nullopt;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return bool(owned);
}

// Points the process at the bus, and checks that GLib, and so libsecret,
// talks to it and finds a secret service there or not, as asked.
std::optional<QString> useBus(const Bus& bus, bool withKeyring)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address);
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        const QString reason = QString::fromUtf8(error->message);
        g_error_free(error);
        return QStringLiteral("no session bus: ") + reason;
    }
    const bool ours = bus.address.contains("guid=" + QByteArray(g_dbus_connection_get_guid(connection)));
    std::optional<bool> keyringRuns;
    if (ours) {
        // The keyring daemon takes its name on the bus a moment after it started.
        keyringRuns = hasOwner(connection, secretService);
        for (QDeadlineTimer deadline(10000); withKeyring && keyringRuns == false && !deadline.hasExpired();) {
            QThread::msleep(20);
            keyringRuns = hasOwner(connection, secretService);
        }
    }
    g_object_unref(connection);
    if (!ours)
        return QStringLiteral("the process talked to another session bus before its own started");
    if (!keyringRuns)
        return QStringLiteral("the private session bus does not answer");
    if (*keyringRuns != withKeyring)
        return withKeyring ? QStringLiteral("no keyring on the private session bus")
                           : QStringLiteral("a keyring on the private session bus");
    return std::nullopt;
}

std::optional<QString> startAndUse(bool withKeyring)
{
    const std::variant<Bus, QString> started = startBus();
    if (const QString* problem = std::get_if<QString>(&started))
        return *problem;
    const Bus& bus = std::get<Bus>(started);
    if (withKeyring) {
        if (const std::optional<QString> problem = startKeyring(bus))
            return problem;
    }
    return useBus(bus, withKeyring);
}

std::optional<QString> start(bool withKeyring)
{
    std::optional<QString> problem = startAndUse(withKeyring);
    // What the failed test still does then reaches no session bus at all.
    if (problem)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    return problem;
}
}

std::optional<QString> PrivateSessionBus::startWithKeyring()
{
    static const std::optional<QString> problem = start(true);
    return problem;
}

std::optional<QString> PrivateSessionBus::startWithoutKeyring()
{
    static const std::optional<QString> problem = start(false);
    return problem;
}
