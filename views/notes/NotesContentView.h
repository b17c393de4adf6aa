#pragma once

#include "library/MeetingNotes.h"

#include <QWidget>

// One meeting's notes as a read-only document: summary (titled by the notes'
// own template), key takeaways, decisions, action items, topics, open
// questions, next steps and the generated-by footer. Texts a reader may want
// to copy are selectable. Main thread.
class NotesContentView : public QWidget {
    Q_OBJECT
public:
    explicit NotesContentView(QWidget* parent = nullptr);

    void setNotes(const MeetingNotes& notes);

    // "Summary", or "Meeting purpose" / "Overview" for notes made with those templates.
    static QString summaryTitle(const MeetingNotes& notes);

private:
    QWidget* m_document = nullptr;
};

// A small capsule with the start of a time range (its span as tooltip).
QWidget* makeTimeChip(const TimeRange& range, QWidget* parent);
