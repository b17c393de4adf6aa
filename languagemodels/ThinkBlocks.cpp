/*
 * Strips reasoning blocks from a reply. Complete pairs go first and match non-greedily, so the
 * unterminated pattern cannot swallow the text between blocks.
 */
#include "languagemodels/ThinkBlocks.h"

#include <QRegularExpression>

QString stripThinkBlocks(const QString& reply)
{
    static const QRegularExpression complete(QStringLiteral("<think>[\\s\\S]*?</think>"));
    static const QRegularExpression unterminated(QStringLiteral("<think>[\\s\\S]*$"));
    QString text = reply;
    text.remove(complete);
    text.remove(unterminated);
    return text.trimmed();
}
