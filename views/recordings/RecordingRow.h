#pragma once

#include "library/Recording.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

// What one row of the meeting list shows, worked out from the meeting and from
// what the managers are doing with it. Plain values, no widgets: the list's
// delegate paints them. Main thread (the texts are translated).
namespace RecordingRow {
// What the row's second line tells, in order of precedence.
enum class Status { live, downloadingModel, transcribing, generating, facts };

// One of the three state dots (transcript, notes, chat).
struct Dot {
    QColor color;
    QString toolTip;
};

// The notes' summary when not empty, else the transcript's first 120
// user-perceived characters when not empty, else nothing.
std::optional<QString> previewText(const Recording& recording);

// The dots in the order transcript, notes, chat.
std::array<Dot, 3> dots(const Recording& recording);

// "Downloading the Whisper model…", "Transcribing…" or "Generating notes…"
// with its colour, for those three states.
QString workingText(Status status);
QColor workingColor(Status status);

// The facts line: the start date, then "·" and the duration when the meeting
// has ended. The participants' count is apart because it has its own symbol.
QStringList factsTexts(const Recording& recording);
// The number shown beside the people symbol, when there are participants.
std::optional<QString> participantsText(const Recording& recording);

// "Recording" and the running time of the live row.
QString liveText();
QString liveElapsedText(const Recording& recording, const QDateTime& now);

// The pulse of the live row: 0 to 1 with a period of 1.8 s, from the time since
// 1 January 2001 UTC.
double pulsePhase(const QDateTime& at);
}
