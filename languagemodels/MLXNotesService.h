#pragma once

#include "languagemodels/LocalNotesModels.h"
#include "languagemodels/MLXQwenVariant.h"
#include "languagemodels/NotesEngineService.h"

#include <optional>

class MLXModelManager;
namespace llm {
struct GenerationSettings;
}

// Notes and refinement on a local Qwen3 model: every operation is one greedy
// generation in a fresh session over the variant's loaded model (fetched from
// the manager on the main thread, generated on the worker pool), asked for a
// single JSON object, whose reply is cut out of the model's text and decoded.
// Keeps no state. Loading and generation errors pass through unchanged; a reply
// without usable JSON throws NotesProviderError::decodeFailure. The manager
// must outlive the service's tasks.
class MLXNotesService : public NotesEngineService {
public:
    MLXNotesService(MLXModelManager& models, MLXQwenVariant variant) : m_models(models), m_variant(variant) {}

    // What one operation sends the model: the session's instructions, the
    // user's message (prompt, reply format, "/no_think") and its token limit.
    struct Call {
        QString instructions;
        QString message;
        int maxTokens = 0;
    };

    QString providerName() const override;
    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override;
    QCoro::Task<QList<Critique>> critique(QString transcript, MeetingNotes notes) override;
    QCoro::Task<QList<ClarificationQuestion>> clarifyingQuestions(QString transcript, MeetingNotes notes) override;
    QCoro::Task<MeetingNotes> refine(QString transcript, MeetingNotes notes, QList<Critique> critiques,
                                     QList<ClarificationAnswer> answers) override;

    // The calls of the four operations; they read the notes settings when made.
    static Call notesCall(const NotesRequest& request);
    static Call critiqueCall(const QString& transcript, const MeetingNotes& notes);
    static Call questionsCall(const QString& transcript, const MeetingNotes& notes);
    static Call refineCall(const QString& transcript, const MeetingNotes& notes, const QList<Critique>& critiques,
                           const QList<ClarificationAnswer>& answers);
    // The notes instructions, with the language rule for `languageName` or,
    // without one, the rule to keep the transcript's language.
    static QString notesInstructions(const std::optional<QString>& languageName);
    // Greedy, no repetition penalty, prompt read in blocks of 512 tokens.
    static llm::GenerationSettings generationSettings(int maxTokens);

private:
    QCoro::Task<QString> run(Call call);

    MLXModelManager& m_models;
    MLXQwenVariant m_variant;
};

// The local Qwen3 notes engines as the notes selection sees them, on the model
// manager. Main thread; the manager must outlive it.
class MLXLocalNotesModels : public LocalNotesModels {
public:
    explicit MLXLocalNotesModels(MLXModelManager& models) : m_models(models) {}
    bool isDownloaded(MLXQwenVariant variant) override;
    std::unique_ptr<NotesEngineService> makeService(MLXQwenVariant variant) override;

private:
    MLXModelManager& m_models;
};
