#pragma once

#include "languagemodels/NotesEngineService.h"
#include "library/SettingsEnums.h"
#include "platform/SystemLanguageModel.h"

#include <QJsonObject>
#include <memory>

// The notes reply record the on-device model fills (property names as given to
// the model: camelCase, `detail` for an action's text; empty strings for
// absent values).
struct OnDeviceNotesReply {
    struct Topic {
        QString title;
        QStringList bullets;
    };
    struct Action {
        QString detail;
        QString assignee;
        QString due;
    };
    QString summary;
    QList<Topic> topics;
    QStringList decisions;
    QList<Action> actionItems;
    QStringList openQuestions;
    QStringList nextSteps;
    QStringList keyTakeaways;

    // Throws JsonDecodingError when a property is missing or of the wrong type.
    static OnDeviceNotesReply decoded(const QJsonObject& object);
};

// Notes and refinement on the system's on-device language model: every request
// asks for a structured record in a fresh session and maps it onto the notes
// types. Keeps no state. Made only for a model that is available.
class OnDeviceNotesService : public NotesEngineService {
public:
    explicit OnDeviceNotesService(SystemLanguageModel& model) : m_model(model) {}

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;
    QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) override;
    QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) override;
    QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                     QList<ClarificationAnswer> answers, NotesTemplate notesTemplate) override;

    // The schemas of the four reply records, as the model is given them.
    static const QJsonObject& notesSchema();
    static const QJsonObject& critiqueListSchema();
    static const QJsonObject& questionListSchema();

private:
    QCoro::Task<QJsonObject> ask(QString instructions, QString prompt, const QJsonObject& schema);
    SystemLanguageModel& m_model;
};

MeetingNotes makeMeetingNotes(const OnDeviceNotesReply& reply, const QString& provider, NotesTemplate notesTemplate);

// Whether an on-device model's error description says the text was too long
// for it (it names the context, a token limit, …).
bool describesTooMuchText(const QString& description);

// A model error that means "too much text" becomes the too-long message; any
// other error is returned unchanged.
std::exception_ptr mapOnDeviceNotesError(std::exception_ptr error);
