#pragma once

#include "languagemodels/NotesEngineService.h"
#include "languagemodels/NotesReplySchema.h"
#include "library/SettingsEnums.h"
#include "platform/SystemLanguageModel.h"

#include <QJsonObject>
#include <memory>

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
    // The notes record the model filled (camelCase, `detail` for an action's
    // text, empty strings for absent values) as the notes reply every engine
    // maps. Throws JsonDecodingError when a property is missing or of the wrong type.
    static RawMeetingNotes decodeNotes(const QJsonObject& reply);
    static const QJsonObject& critiqueListSchema();
    static const QJsonObject& questionListSchema();

private:
    QCoro::Task<QJsonObject> ask(QString instructions, QString prompt, const QJsonObject& schema);
    SystemLanguageModel& m_model;
};

// Whether `error` is the system model's refusal of a request too long for its context.
bool exceededContextWindow(const std::exception_ptr& error);

// The system model's refusal of a request too long for it becomes the
// too-long message; any other error is returned unchanged.
std::exception_ptr mapOnDeviceNotesError(std::exception_ptr error);
