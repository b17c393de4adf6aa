// GLib names a struct member "signals", which Qt defines as a macro: GLib goes first.
#include <libecal/libecal.h>

#include "TestCalendar.h"

#include <stdexcept>

namespace {
// Turns a set GLib error into a std::runtime_error whose message starts with what was being done.
// The GError is freed before the throw because the exception keeps only a copy of the text. A null
// error means success and returns at once.
void check(GError* error, const char* what)
{
    if (!error)
        return;
    const std::string message = std::string(what) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
}

ICalTime* utcTime(const QDateTime& instant)
{
    // Goes through whole seconds since the epoch, so any milliseconds of the instant are dropped.
    // The 0 asks for a date-time rather than a date-only value, and the time is pinned to UTC.
    return i_cal_time_new_from_timet_with_zone(static_cast<time_t>(instant.toSecsSinceEpoch()), 0,
                                               i_cal_timezone_get_utc_timezone());
}

void addUrl(ICalComponent* component, const QString& url)
{
    // The component takes ownership of the new property. Each call adds one more URL property, so
    // a second call leaves two.
    i_cal_component_take_property(component, i_cal_property_new_url(url.toUtf8().constData()));
}
}

// GLib objects for one test calendar. Each is null until the constructor obtains it, and the
// destructor releases only the ones that are set.
struct TestCalendar::Handles {
    ESourceRegistry* registry = nullptr;
    ESource* source = nullptr;
    ECalClient* client = nullptr;
};

TestCalendar::TestCalendar() : m_handles(std::make_unique<Handles>())
{
    GError* error = nullptr;
    m_handles->registry = e_source_registry_new_sync(nullptr, &error);
    check(error, "calendar service");

    ESource* scratch = e_source_new(nullptr, nullptr, &error);
    check(error, "new calendar");
    // The parent and the backend name pick the local calendar backend for the new source.
    e_source_set_parent(scratch, "local-stub");
    e_source_set_display_name(scratch, "Mirvel test calendar");
    auto* extension = static_cast<ESourceBackend*>(e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR));
    e_source_backend_set_backend_name(extension, "local");
    e_source_registry_commit_source_sync(m_handles->registry, scratch, nullptr, &error);
    // The uid is copied before the unref because the string belongs to the source. The check comes
    // after the unref, so a failed commit does not leak the source.
    const std::string uid = e_source_get_uid(scratch);
    g_object_unref(scratch);
    check(error, "commit calendar");

    // This registry reference is the one the destructor removes from the service.
    m_handles->source = e_source_registry_ref_source(m_handles->registry, uid.c_str());
    if (!m_handles->source)
        throw std::runtime_error("the new calendar is not listed");
    // The calendar service learns of a new calendar a moment after it was made.
    EClient* client = nullptr;
    for (int attempt = 0; !client; ++attempt) {
        // A GError must be empty before it is passed to another call, so the previous attempt's
        // error is cleared.
        if (error)
            g_clear_error(&error);
        if (attempt > 0)
            g_usleep(100'000);
        client = e_cal_client_connect_sync(m_handles->source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, G_MAXUINT32, nullptr,
                                           &error);
        // Attempt 50 is the last one: 51 tries with 50 waits of 0.1 s, about 5 s in all. If it
        // still fails, the last error stays set, and check throws it.
        if (attempt == 50)
            break;
    }
    check(error, "open calendar");
    m_handles->client = E_CAL_CLIENT(client);
}

// Releases the objects in reverse order of creation. The calendar is removed from the service
// before the source is dropped. Removal errors are ignored, passed as a null GError, so the
// destructor does not throw.
TestCalendar::~TestCalendar()
{
    if (m_handles->client)
        g_object_unref(m_handles->client);
    if (m_handles->source) {
        e_source_remove_sync(m_handles->source, nullptr, nullptr);
        g_object_unref(m_handles->source);
    }
    if (m_handles->registry)
        g_object_unref(m_handles->registry);
}

// Builds a VEVENT that always lasts 30 minutes, so a start of 10:00 gets an end of 10:30. Only the
// non-empty optional texts are added, and the function returns the uid that the service assigned.
QString TestCalendar::add(const TestEvent& event)
{
    ICalComponent* component = i_cal_component_new_vevent();
    if (!event.title.isEmpty())
        i_cal_component_set_summary(component, event.title.toUtf8().constData());
    ICalTime* start = utcTime(event.start);
    ICalTime* end = utcTime(event.start.addSecs(30 * 60));
    i_cal_component_set_dtstart(component, start);
    i_cal_component_set_dtend(component, end);
    // The component holds the times by value, so the local references can go.
    g_object_unref(start);
    g_object_unref(end);
    if (!event.url.isEmpty())
        addUrl(component, event.url);
    if (!event.description.isEmpty())
        i_cal_component_set_description(component, event.description.toUtf8().constData());
    if (!event.location.isEmpty())
        i_cal_component_set_location(component, event.location.toUtf8().constData());
    for (const auto& [name, address] : event.attendees) {
        // Each pair becomes a mailto: ATTENDEE, with the name as its CN parameter when there is
        // one. Repeated pairs are added again.
        ICalProperty* attendee = i_cal_property_new_attendee(("mailto:" + address).toUtf8().constData());
        if (!name.isEmpty())
            i_cal_property_take_parameter(attendee, i_cal_parameter_new_cn(name.toUtf8().constData()));
        i_cal_component_take_property(component, attendee);
    }
    gchar* uid = nullptr;
    GError* error = nullptr;
    e_cal_client_create_object_sync(m_handles->client, component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, &error);
    // The component is released before the check, so a failed create does not leak it.
    g_object_unref(component);
    check(error, "add event");
    const QString result = QString::fromUtf8(uid);
    // The service allocated the uid with GLib, so it is freed with g_free after the copy.
    g_free(uid);
    return result;
}

// Reads the stored event, adds one more URL property, and writes the event back to all its
// instances. An unknown uid throws with "read event".
void TestCalendar::setUrl(const QString& uid, const QString& url)
{
    ICalComponent* component = nullptr;
    GError* error = nullptr;
    e_cal_client_get_object_sync(m_handles->client, uid.toUtf8().constData(), nullptr, &component, nullptr, &error);
    check(error, "read event");
    addUrl(component, url);
    e_cal_client_modify_object_sync(m_handles->client, component, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                    nullptr, &error);
    g_object_unref(component);
    check(error, "change event");
}
