#include "views/detail/ParticipantsSummary.h"

#include <QCoreApplication>

QString participantsSummary(const std::optional<QStringList>& participants)
{
    if (!participants || participants->isEmpty())
        return QCoreApplication::translate("RecordingDetailView", "Add participants");
    if (participants->size() <= 3)
        return participants->join(QStringLiteral(", "));
    //: Participants button of a meeting with more than three names; %1 the first two names, %2 how many more
    return QCoreApplication::translate("RecordingDetailView", "%1 +%2 more")
        .arg(participants->mid(0, 2).join(QStringLiteral(", ")), QString::number(participants->size() - 2));
}
