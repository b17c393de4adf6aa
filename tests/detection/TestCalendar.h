#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// An event to put in the test calendar; empty texts are left out of it.
struct TestEvent {
    QString title;
    QDateTime start;
    QString url;
    QString description;
    QString location;
    QList<std::pair<QString, QString>> attendees;  // name (may be empty) and address
};

// A local calendar made for this test process in the session's calendar
// service, through the same library the program reads it with; removed again
// when destroyed. Throws std::runtime_error when the service cannot be reached.
class TestCalendar {
public:
    TestCalendar();
    ~TestCalendar();

    // Adds the event and returns its uid.
    QString add(const TestEvent& event);
    // Gives an existing event its own link.
    void setUrl(const QString& uid, const QString& url);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};
