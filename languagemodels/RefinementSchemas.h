#pragma once

#include "library/MeetingNotes.h"

#include <QJsonObject>

// The structured replies of the critic and of the clarifying-questions pass:
// the JSON Schemas the cloud engines send (built once; any thread) and the
// decoding of a reply. Decoding throws JsonDecodingError when the list or a
// required member of an item is missing; every item gets a fresh id.
namespace CritiqueSchema {
const QJsonObject& jsonSchema();
QList<Critique> decode(const QByteArray& json);
}  // namespace CritiqueSchema

namespace ClarificationsSchema {
const QJsonObject& jsonSchema();
QList<ClarificationQuestion> decode(const QByteArray& json);
}  // namespace ClarificationsSchema
