#pragma once

#include "notes/NotesEngineService.h"

class HttpClient;

// Notes and refinement through Anthropic's messages API (a forced tool). Made
// for one request with the key and model of that moment; keeps no state.
// Throws NotesProviderError, JsonDecodingError or the HttpClient's HttpError.
class AnthropicNotesService : public NotesEngineService {
public:
    AnthropicNotesService(HttpClient& http, QString apiKey, QString model);

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;
    QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) override;
    QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) override;
    QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                     QList<ClarificationAnswer> answers) override;

    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }

private:
    HttpClient& m_http;
    QString m_apiKey;
    QString m_model;
};

// The same through OpenAI's chat completions API (a strict JSON-schema reply).
class OpenAINotesService : public NotesEngineService {
public:
    OpenAINotesService(HttpClient& http, QString apiKey, QString model);

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;
    QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) override;
    QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) override;
    QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                     QList<ClarificationAnswer> answers) override;

    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }

private:
    HttpClient& m_http;
    QString m_apiKey;
    QString m_model;
};
