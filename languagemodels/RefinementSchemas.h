#pragma once

#include "library/MeetingNotes.h"

#include <QJsonObject>

// The structured replies of the critic and of the clarifying-questions pass:
// the JSON Schemas the cloud engines send (built once; any thread) and the
// decoding of a reply, as JSON text or as the object a model already filled.
// Decoding throws JsonDecodingError when the list or a required member of an
// item is missing; every item gets a fresh id.
namespace CritiqueSchema {
const QJsonObject& jsonSchema();
QList<Critique> decode(const QByteArray& json);
QList<Critique> decodeObject(const QJsonObject& reply);
}  // namespace CritiqueSchema

namespace ClarificationsSchema {
const QJsonObject& jsonSchema();
QList<ClarificationQuestion> decode(const QByteArray& json);
QList<ClarificationQuestion> decodeObject(const QJsonObject& reply);
}  // namespace ClarificationsSchema
