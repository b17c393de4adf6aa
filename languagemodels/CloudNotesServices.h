#pragma once

#include "languagemodels/NotesEngineService.h"

#include <chrono>

class HttpClient;
class SettingsStore;

// What both cloud notes services are made with: the HTTP client, the settings
// holding the service's address, the key and model of the moment the request
// was made, and how long one whole answer may take (a server that sends it a
// byte at a time is given up then, named in the error). Keeps no other state.
class CloudNotesService : public NotesEngineService {
public:
    // Notes of a long meeting run to thousands of tokens.
    static constexpr std::chrono::minutes answerDeadline{10};

    CloudNotesService(HttpClient& http, const SettingsStore& settings, QString apiKey, QString model,
                      std::chrono::milliseconds deadline = answerDeadline)
        : m_http(http), m_settings(settings), m_apiKey(std::move(apiKey)), m_model(std::move(model)),
          m_deadline(deadline)
    {
    }

    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }

protected:
    HttpClient& m_http;
    const SettingsStore& m_settings;
    QString m_apiKey;
    QString m_model;
    std::chrono::milliseconds m_deadline;
};

// Notes and refinement through Anthropic's messages API (a forced tool). Made
// for one request with the key and model of that moment; keeps no state.
// Throws NotesProviderError, which names the service, or HttpError in the
// service's words when the request gets no reply.
class AnthropicNotesService : public CloudNotesService {
public:
    using CloudNotesService::CloudNotesService;

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;
    QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) override;
    QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) override;
    QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                     QList<ClarificationAnswer> answers, NotesTemplate notesTemplate) override;
};

// The same through OpenAI's chat completions API (a strict JSON-schema reply).
class OpenAINotesService : public CloudNotesService {
public:
    using CloudNotesService::CloudNotesService;

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;
    QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) override;
    QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) override;
    QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                     QList<ClarificationAnswer> answers, NotesTemplate notesTemplate) override;
};
