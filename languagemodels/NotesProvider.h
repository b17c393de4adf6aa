#pragma once

#include "library/MeetingNotes.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// What every notes engine is given for one meeting.
struct NotesRequest {
    QString transcript;
    std::optional<QStringList> participants;
    std::optional<QString> language;  // a language code such as "es"
    std::optional<QString> customInstructions;
    std::optional<QString> userNotes;
    std::optional<QString> meetingContext;  // lines of meeting metadata
};

// A notes engine. A fresh engine is made for every request; generation may run
// off the main thread inside the engine, and the task resumes on the thread that
// awaited it. Failures are thrown: NotesProviderError, or the transport's own error.
class NotesProvider {
public:
    virtual ~NotesProvider() = default;
    virtual QString providerName() const = 0;
    virtual QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) = 0;
};

// An engine that reviews and revises existing notes; the same threading and
// failure rules as NotesProvider.
class NotesRefinementProvider {
public:
    virtual ~NotesRefinementProvider() = default;
    virtual QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) = 0;
    virtual QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) = 0;
    virtual QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                             QList<ClarificationAnswer> answers) = 0;
};
