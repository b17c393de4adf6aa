#pragma once

#include <QString>

// The first `count` user-perceived characters (grapheme clusters) of `text`;
// the whole text when it has fewer. Any thread.
QString firstGraphemes(const QString& text, qsizetype count);

// How many user-perceived characters `text` holds, as a reader counts them. Any thread.
qsizetype graphemeCount(const QString& text);
