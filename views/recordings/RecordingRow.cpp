#include "views/recordings/RecordingRow.h"

#include "platform/Graphemes.h"
#include "views/common/FormatDate.h"
#include "views/common/FormatDuration.h"

#include <QCoreApplication>

#include <cmath>
#include <numbers>

namespace {
const QColor transcriptBlue(0x1a, 0x73, 0xe8);
const QColor notesPurple(0x8e, 0x44, 0xad);
const QColor chatGreen(0x1e, 0x8e, 0x3e);

QColor offColor()
{
    QColor off(Qt::gray);
    off.setAlphaF(0.2f);
    return off;
}

// The first `count` user-perceived characters of `text`, found in a prefix of
// it: rows are measured and painted often, and a transcript may be megabytes.
QString leadingGraphemes(const QString& text, qsizetype count)
{
    for (qsizetype prefix = 4 * count;; prefix *= 4) {
        if (prefix >= text.size())
            return firstGraphemes(text, count);
        const QString head = text.left(prefix);
        const QString first = firstGraphemes(head, count);
        // A character that ends before the prefix does ends there in the whole text too.
        if (first.size() < head.size())
            return first;
    }
}
}

std::optional<QString> RecordingRow::previewText(const Recording& recording)
{
    if (recording.notes && !recording.notes->summary.isEmpty())
        return recording.notes->summary;
    if (recording.transcript && !recording.transcript->isEmpty())
        return leadingGraphemes(*recording.transcript, 120);
    return std::nullopt;
}

std::array<RecordingRow::Dot, 3> RecordingRow::dots(const Recording& recording)
{
    const bool transcript = recording.transcript && !recording.transcript->isEmpty();
    const bool notes = recording.notes.has_value();
    const bool chat = recording.chatHistory && !recording.chatHistory->isEmpty();
    return {
        //: Tooltip of a meeting's transcript dot
        Dot{transcript ? transcriptBlue : offColor(), transcript ? QCoreApplication::translate("RecordingRow", "Has transcript") : QCoreApplication::translate("RecordingRow", "No transcript yet")},
        //: Tooltip of a meeting's notes dot
        Dot{notes ? notesPurple : offColor(), notes ? QCoreApplication::translate("RecordingRow", "Has notes") : QCoreApplication::translate("RecordingRow", "No notes yet")},
        //: Tooltip of a meeting's chat dot
        Dot{chat ? chatGreen : offColor(), chat ? QCoreApplication::translate("RecordingRow", "Has chat history") : QCoreApplication::translate("RecordingRow", "No chat yet")},
    };
}

QString RecordingRow::workingText(Status status)
{
    switch (status) {
    case Status::downloadingModel:
        //: Status line of a meeting whose transcription waits for the local speech model to download
        return QCoreApplication::translate("RecordingRow", "Downloading the Whisper model…");
    case Status::transcribing:
        //: Status line of a meeting that is being transcribed
        return QCoreApplication::translate("RecordingRow", "Transcribing…");
    case Status::live:
    case Status::generating:
    case Status::facts: break;
    }
    //: Status line of a meeting whose notes are being written
    return QCoreApplication::translate("RecordingRow", "Generating notes…");
}

QColor RecordingRow::workingColor(Status status)
{
    return status == Status::generating ? notesPurple : transcriptBlue;
}

QStringList RecordingRow::factsTexts(const Recording& recording)
{
    QStringList texts{abbreviatedDate(recording.startedAt.toLocalTime().date())};
    if (recording.endedAt)
        texts << QStringLiteral("·") << formatDuration(recording.startedAt, *recording.endedAt);
    return texts;
}

std::optional<QString> RecordingRow::participantsText(const Recording& recording)
{
    if (!recording.participants || recording.participants->isEmpty())
        return std::nullopt;
    return QString::number(recording.participants->size());
}

QString RecordingRow::liveText()
{
    //: Status line of the meeting being captured, before its running time
    return QCoreApplication::translate("RecordingRow", "Recording");
}

QString RecordingRow::liveElapsedText(const Recording& recording, const QDateTime& now)
{
    return formatDuration(recording.startedAt, now);
}

double RecordingRow::pulsePhase(const QDateTime& at)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const double t = reference.msecsTo(at) / 1000.0;
    return (std::sin(2 * t * std::numbers::pi / 1.8) + 1) * 0.5;
}
