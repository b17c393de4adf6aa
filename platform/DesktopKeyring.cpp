/*
 * Stores, reads and removes secrets in the desktop Secret Service through libsecret. Each item is
 * keyed by two string attributes: the service given at construction and an account. Calls block on
 * the session bus, and any GLib error becomes an empty read, a false write or a failed removal.
 * isAvailable queries the bus daemon directly, to tell whether a secret service runs now or can be
 * started on demand.
 */
#include "platform/GLibError.h"

#include <libsecret/secret.h>

#include "platform/DesktopKeyring.h"

namespace {
const SecretSchema* schema()
{
    // Built once and shared by every call. SECRET_SCHEMA_DONT_MATCH_NAME makes lookups match on
    // the service and account attributes alone, not on the schema name; the nullptr entry ends the
    // attribute list.
    static const SecretSchema value = {
        "com.mirvel.app.ApiKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// Asks the bus itself; a bus that cannot be asked answers false.
bool busAnswers(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* replyType,
                GVariant*& reply)
{
    GError* error = nullptr;
    // Synchronous call to the bus daemon with a 5000 ms timeout; the floating arguments variant is
    // consumed by the call.
    reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        method, arguments, replyType, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    return !GLib::failed(error) && reply != nullptr;
}
}

DesktopKeyring::DesktopKeyring(QString service) : m_service(std::move(service)) {}

std::optional<QByteArray> DesktopKeyring::read(const QString& account) const
{
    const QByteArray serviceUtf8 = m_service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    // The binary lookup returns the stored bytes unchanged, not a text password; no matching item
    // gives null without an error.
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error,
        "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    if (GLib::failed(error) || !value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes are copied into the QByteArray before the value is released, since they belong to
    // the SecretValue.
    QByteArray result(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return result;
}

bool DesktopKeyring::write(const QString& account, const QByteArray& secret)
{
    const QByteArray serviceUtf8 = m_service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const QByteArray label = (m_service + QLatin1Char(' ') + account).toUtf8();
    // The label is what keyring browsers show, e.g. "<service> <account>"; storing for an existing
    // service and account replaces its secret.
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT,
        label.constData(), value, nullptr, &error,
        "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secret_value_unref(value);
    return !GLib::failed(error) && stored;
}

SecretStore::RemoveOutcome DesktopKeyring::remove(const QString& account)
{
    const QByteArray serviceUtf8 = m_service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error,
        "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    if (GLib::failed(error))
        return RemoveOutcome::failed;
    // Without an error, clear_sync's result tells whether any item matched, which separates
    // removed from notFound.
    return removed ? RemoveOutcome::removed : RemoveOutcome::notFound;
}

bool DesktopKeyring::isAvailable() const
{
    constexpr const char* name = "org.freedesktop.secrets";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (GLib::failed(error))
        return false;
    bool available = false;
    GVariant* reply = nullptr;
    // First asks whether the service is running now.
    if (busAnswers(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), reply)) {
        gboolean running = FALSE;
        g_variant_get(reply, "(b)", &running);
        available = running;
        g_variant_unref(reply);
    }
    // Otherwise asks whether D-Bus can start it on first use.
    if (!available && busAnswers(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), reply)) {
        GVariant* names = g_variant_get_child_value(reply, 0);
        gsize count = 0;
        const gchar** list = g_variant_get_strv(names, &count);
        for (gsize i = 0; i < count && !available; ++i)
            available = g_strcmp0(list[i], name) == 0;
        // g_variant_get_strv returns an array whose strings belong to the variant, so only the
        // array is freed here.
        g_free(list);
        g_variant_unref(names);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return available;
}
