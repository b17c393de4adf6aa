#pragma once

#include "library/TranscriptSegment.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Consecutive segments of one speaker, shown as one paragraph.
struct SpeakerTurn {
    QUuid id;  // the first segment's
    std::optional<QString> speakerId;
    QString startLabel;
    QString text;
    bool operator==(const SpeakerTurn&) const = default;
};

// The distinct speaker ids in order of first appearance; unlabelled segments add none.
QStringList speakerIds(const QList<TranscriptSegment>& segments);

// Only the speaker id splits turns (two absent ids are one speaker); texts are
// joined by one blank as they are, and the turn keeps its first start.
QList<SpeakerTurn> buildTurns(const QList<TranscriptSegment>& segments);

// The speaker's place among `ids` picks one of eight colours (the ninth speaker
// shares the first one's); no id, or one not in `ids`, gives `fallback`.
QColor speakerColor(const std::optional<QString>& speakerId, const QStringList& ids, const QColor& fallback);
