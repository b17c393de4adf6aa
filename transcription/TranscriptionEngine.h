#pragma once

#include "library/TranscriptSegment.h"
#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

// One progress event of a transcription engine.
struct TranscriptionPhase {
    enum class Kind { uploading, processing };
    Kind kind = Kind::processing;
    // uploading: share of the audio sent so far; processing: measured progress, when the engine has one.
    std::optional<double> fraction;
    QString message;  // processing: a short status text for the user

    static TranscriptionPhase uploading(double fraction) { return {Kind::uploading, fraction, {}}; }
    static TranscriptionPhase processing(std::optional<double> fraction, QString message)
    {
        return {Kind::processing, fraction, std::move(message)};
    }
    bool operator==(const TranscriptionPhase&) const = default;
};

// May be called from any thread, any number of times, always before
// `transcribe` returns or throws. An empty function means nobody listens.
using TranscriptionProgress = std::function<void(const TranscriptionPhase&)>;

struct TranscriptionResult {
    QString text;
    std::optional<QString> language;
    QList<TranscriptSegment> segments;  // in order of speech, without speakers
};

// Raised by an engine that finds, inside `transcribe`, that it cannot run at all.
class TranscriptionEngineError : public UserFacingError {
public:
    enum class Kind { notReady, engineUnavailable };

    static TranscriptionEngineError notReady(const QString& reason) { return {Kind::notReady, reason}; }
    static TranscriptionEngineError engineUnavailable(const QString& name)
    {
        return {Kind::engineUnavailable, QStringLiteral("Transcription engine ") + name + QStringLiteral(" is not available.")};
    }

    Kind kind() const noexcept { return m_kind; }

private:
    TranscriptionEngineError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// A transcription back end. The manager calls it from the main thread, one job
// at a time: `isReady` once (cheap: loads nothing, sends nothing), then, only
// when that said yes, `transcribe` once on a 16 kHz mono file. Engines do their
// heavy work off the main thread and throw errors whose text the user sees.
class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    virtual QCoro::Task<bool> isReady() = 0;
    // `language` nil lets the engine detect the language. Once `stop` is
    // requested (the meeting was deleted) an engine that works in steps gives
    // up at its next one and throws.
    virtual QCoro::Task<TranscriptionResult> transcribe(QString audioPath, std::optional<QString> language,
                                                        TranscriptionProgress progress, std::stop_token stop) = 0;
};
