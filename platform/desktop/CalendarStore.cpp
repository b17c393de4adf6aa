// GLib names a struct member "signals", which Qt defines as a macro: GLib goes first.
#include <libecal/libecal.h>

#include "platform/GLibError.h"
#include "platform/desktop/CalendarStore.h"


#include <QTimeZone>

#include <map>

namespace {
// Lets unique_ptr drop a GObject reference with g_object_unref when the pointer is reset or goes
// out of scope.
template <typename Object>
struct GObjectDeleter {
    void operator()(Object* object) const { g_object_unref(object); }
};
template <typename Object>
using GObjectPtr = std::unique_ptr<Object, GObjectDeleter<Object>>;

// Owns gchar strings that the caller must g_free, such as the CN parameter and the recurrence id
// text.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// A null pointer gives a null QString, so a missing summary, description or location becomes empty
// text.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Walks the ATTENDEE properties in the component's order. An attendee without a CN parameter still
// adds an empty entry, so positions line up with the attendees. Each property object is released
// once its name has been copied.
QStringList attendeeNames(ICalComponent* component)
{
    QStringList names;
    for (ICalProperty* attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); attendee;
         attendee = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY)) {
        const GText name(i_cal_property_get_parameter_as_string(attendee, "CN"));
        names.append(fromUtf8(name.get()));
        g_object_unref(attendee);
    }
    return names;
}

// Reads only the first URL property. The text is copied into a QString before the property is
// released.
QString eventUrl(ICalComponent* component)
{
    ICalProperty* property = i_cal_component_get_first_property(component, I_CAL_URL_PROPERTY);
    if (!property)
        return {};
    const QString url = fromUtf8(i_cal_property_get_url(property));
    g_object_unref(property);
    return url;
}

// Times without a zone of their own (floating) are read in the calendar's zone.
QDateTime instant(const ICalTime* time, ICalTimezone* calendarZone)
{
    ICalTimezone* ownZone = i_cal_time_get_timezone(time);  // not ours to release
    // A time with its own zone keeps that zone. A UTC time gets no zone, so it is read as UTC.
    // Only a time with neither falls back to the calendar's zone.
    ICalTimezone* zone = ownZone ? ownZone : (i_cal_time_is_utc(time) ? nullptr : calendarZone);
    const time_t seconds = i_cal_time_as_timet_with_zone(time, zone);
    // The result is always in UTC; the stored zone is not kept.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC);
}

// Passed as userData to collectInstance for one calendar. `events` points at the list being built
// in events(), so a Collector must not outlive that call.
struct Collector {
    QString calendarUid;
    ICalTimezone* zone = nullptr;
    QList<CalendarEvent>* events = nullptr;
};

// Builds the identifier as calendar uid, event uid and, for a recurrence, the recurrence id. For
// example "work", "42" and "R1" give "work/42/R1". Without an event uid the identifier stays
// empty. Returning TRUE lets generation go on to the next instance.
gboolean collectInstance(ICalComponent* component, ICalTime* instanceStart, ICalTime* /*instanceEnd*/,
                         gpointer userData, GCancellable* /*cancellable*/, GError** /*error*/)
{
    auto* collector = static_cast<Collector*>(userData);
    CalendarEvent event;
    const QString uid = fromUtf8(i_cal_component_get_uid(component));
    if (!uid.isEmpty()) {
        event.identifier = collector->calendarUid + QLatin1Char('/') + uid;
        const GText recurrence(e_cal_util_component_get_recurid_as_string(component));
        if (recurrence && *recurrence)
            event.identifier += QLatin1Char('/') + fromUtf8(recurrence.get());
    }
    event.title = fromUtf8(i_cal_component_get_summary(component));
    // Uses the start of this occurrence, not the component's own start, so each instance of a
    // repeating event gets its own time.
    event.start = instant(instanceStart, collector->zone);
    event.attendeeNames = attendeeNames(component);
    event.url = eventUrl(component);
    event.notes = fromUtf8(i_cal_component_get_description(component));
    event.location = fromUtf8(i_cal_component_get_location(component));
    collector->events->append(std::move(event));
    return TRUE;
}
}

// Holds the source registry and an open client per calendar. It is only touched while
// CalendarStore's mutex is held.
struct CalendarStore::Connection {
    GObjectPtr<ESourceRegistry> registry;
    // Opened calendars by source uid, kept for the next query.
    std::map<QString, GObjectPtr<ECalClient>> clients;

    // Returns the cached client, or opens and caches one. A calendar that fails to open is not
    // cached, so the next query tries it again.
    ECalClient* client(ESource* source)
    {
        const QString uid = fromUtf8(e_source_get_uid(source));
        if (auto found = clients.find(uid); found != clients.end())
            return found->second.get();
        GError* error = nullptr;
        // Not waiting for an online account to come online: its cached events answer.
        EClient* opened =
            e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, G_MAXUINT32, nullptr, &error);
        if (GLib::failed(error) || !opened)
            return nullptr;
        auto* calendar = E_CAL_CLIENT(opened);
        // Times written without a zone (all-day events, floating times) are the user's local time.
        const QByteArray localZone = QTimeZone::systemTimeZoneId();
        // If libical has no built-in zone for the system id, no default zone is set. Floating
        // times are then read with whatever default the client already has.
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(localZone.constData()))
            e_cal_client_set_default_timezone(calendar, zone);
        // The map takes over the reference returned by the connect call.
        clients.emplace(uid, GObjectPtr<ECalClient>(calendar));
        return calendar;
    }
};

CalendarStore::CalendarStore() = default;
CalendarStore::~CalendarStore() = default;

// Idempotent: once connected, later calls return true without reconnecting. A failure leaves
// m_connection null, so events() returns nothing and connect() can be tried again.
bool CalendarStore::connect()
{
    const std::lock_guard lock(m_mutex);
    if (m_connection)
        return true;
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (GLib::failed(error) || !registry)
        return false;
    m_connection = std::make_unique<Connection>();
    m_connection->registry.reset(registry);
    return true;
}

QList<CalendarEvent> CalendarStore::events(const QDateTime& from, const QDateTime& to)
{
    const std::lock_guard lock(m_mutex);
    QList<CalendarEvent> events;
    if (!m_connection)
        return events;
    // Each list entry holds a source reference; all of them are released by g_list_free_full after
    // the loop.
    GList* sources = e_source_registry_list_enabled(m_connection->registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        ECalClient* calendar = m_connection->client(source);
        if (!calendar)
            continue;
        // The zone handed to the collector is the client's default zone, which client() set to the
        // system zone when libical knew it.
        Collector collector{fromUtf8(e_source_get_uid(source)), e_cal_client_get_default_timezone(calendar), &events};
        // Instances are collected straight into `events`, calendar after calendar, in the order
        // the registry listed the sources.
        e_cal_client_generate_instances_sync(calendar, static_cast<time_t>(from.toSecsSinceEpoch()),
                                             static_cast<time_t>(to.toSecsSinceEpoch()), nullptr, collectInstance,
                                             &collector);
    }
    g_list_free_full(sources, g_object_unref);
    return events;
}
