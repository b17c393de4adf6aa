#pragma once

#include "languagemodels/ChatProvider.h"
#include "library/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Makes the chat engine the settings choose; throws when none can be used.
using SpeakerIdentificationChatFactory = std::function<std::unique_ptr<ChatProvider>()>;

// Puts people's names on diarized speaker labels by asking a chat engine about
// an excerpt of the labelled transcript. Stateless; runs on the main thread and
// suspends while the engine answers. Every failure gives no names, never an error;
// one the user should hear of comes back as its reason, logged once.
namespace SpeakerIdentificationService {

struct Mapping {
    QString id;
    QString name;
    double confidence = 0;
    bool operator==(const Mapping&) const = default;
};

struct Reply {
    QList<Mapping> speakers;
    bool operator==(const Reply&) const = default;
};

struct Outcome {
    // Names for the unnamed labels that the engine gives with confidence of at
    // least 0.7 and that look like a person's name; nothing when none qualifies.
    std::optional<SpeakerNames> names;
    // Why the engine gave no names, as the user reads it: its own error (a
    // refused key, no connection) or a reply without readable names. None when
    // there was no one to name, no engine to ask, or no name it was sure of.
    std::optional<QString> failure;
    bool operator==(const Outcome&) const = default;
};

QCoro::Task<Outcome> identify(QList<TranscriptSegment> segments, SpeakerNames existingNames,
                                                  std::optional<QStringList> participants,
                                                  std::optional<QString> userNotes,
                                                  SpeakerIdentificationChatFactory makeChat);

// One line per turn of one speaker, about 7,000 characters in all, and at least
// the first two turns of every label in `speakers`; empty without labels.
QString speakerExcerpt(const QList<TranscriptSegment>& segments, const QSet<QString>& speakers);

// The question for the speakers still to name, with what the user knows.
QString identificationQuestion(const QStringList& speakersToIdentify, const std::optional<QStringList>& participants,
                               const std::optional<QString>& userNotes);

// The JSON object between the reply's first "{" and last "}"; nothing when
// that is not a valid reply.
std::optional<Reply> parseSpeakerReply(const QString& reply);

bool isPlausiblePersonName(const QString& name);

// Folds identified names into a meeting's current names and participants: a
// non-empty name the meeting already holds for a label wins; every identified
// name joins the participants unless one equal ignoring case is there (also one
// added here); no participants at all stays absent.
void mergeIdentifiedNames(const SpeakerNames& identified, SpeakerNames& speakerNames,
                          std::optional<QStringList>& participants);

}
