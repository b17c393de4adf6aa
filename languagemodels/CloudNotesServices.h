#pragma once

#include "languagemodels/NotesEngineService.h"

class HttpClient;
class SettingsStore;

// What both cloud notes services are made with: the HTTP client, the settings
// holding the service's address, and the key and model of the moment the
// request was made. Keeps no other state.
class CloudNotesService : public NotesEngineService {
public:
    CloudNotesService(HttpClient& http, const SettingsStore& settings, QString apiKey, QString model)
        : m_http(http), m_settings(settings), m_apiKey(std::move(apiKey)), m_model(std::move(model))
    {
    }

    const QString& apiKey() const { return m_apiKey; }
    const QString& model() const { return m_model; }

protected:
    HttpClient& m_http;
    const SettingsStore& m_settings;
    QString m_apiKey;
    QString m_model;
};

// Notes and refinement through Anthropic's messages API (a forced tool). Made
// for one request with the key and model of that moment; keeps no state.
// Throws NotesProviderError, which names the service, or the HttpClient's HttpError.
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
