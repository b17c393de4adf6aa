#pragma once

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>

// What a one-line label takes for a text in one font, for delegates that
// paint their labels. The few distinct texts of a list (names, times) are
// each measured once. Main thread.
class LabelSizes {
public:
    explicit LabelSizes(QFont font);

    const QFont& font() const { return m_font; }
    QSize size(const QString& text) const;

private:
    QFont m_font;
    mutable QHash<QString, QSize> m_known;
};
