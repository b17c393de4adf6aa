#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// One occurrence of an event in the desktop's calendar store.
struct CalendarEvent {
    QString identifier;  // unique across calendars; one per occurrence of a repeating event
    QString title;       // empty when the event has none
    QDateTime start;
    QStringList attendeeNames;  // in the event's order; empty text for an attendee without a name
    QString url;                // the event's own link, as written; empty when it has none
    QString notes;
    QString location;
};

// The desktop's calendar store: Evolution Data Server on the session bus,
// which also holds the calendars of online accounts. Every call blocks on the
// bus, so callers run it off the main thread; calls are serialised inside and
// may come from any thread. A calendar that cannot be opened is left out of the
// answer; no call throws.
class CalendarStore {
public:
    CalendarStore();
    ~CalendarStore();
    CalendarStore(const CalendarStore&) = delete;
    CalendarStore& operator=(const CalendarStore&) = delete;

    // Connects to the calendar service, starting it through the bus when it is
    // not running. True when it answers; false (and no events) otherwise.
    bool connect();

    // The occurrences of the events of every enabled calendar that overlap
    // [from, to], calendar by calendar in the store's order. Nothing before a
    // successful connect().
    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to);

private:
    struct Connection;
    std::mutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};
