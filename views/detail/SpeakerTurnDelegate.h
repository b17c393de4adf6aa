#pragma once

#include <QCache>
#include <QHash>
#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QUuid>

class SpeakerTurnModel;

// Paints one speaker turn as the transcript shows it: the speaker's name in
// bold in the speaker's colour with the turn's start beside it, then the turn's
// text wrapped to the row's width; turns after the first stand 14 points below
// the one before. Each text is measured once per width and the turns on screen
// keep their shaped lines, so scrolling and relayouts only lay out what is new.
// Main thread; borrows the model.
class SpeakerTurnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SpeakerTurnDelegate(const SpeakerTurnModel& model, QObject* parent = nullptr);

    // The width turns are laid out for (the list's); their heights depend on it.
    void setRowWidth(int width) { m_rowWidth = width; }
    int rowWidth() const { return m_rowWidth; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the text of the turn in `row` lies when the turn is drawn at `rowRect`.
    QRect textRect(const QRect& rowRect, int row) const;
    const QFont& textFont() const { return m_textFont; }

private:
    struct Measured {
        QString text;
        int width;
        int height;
    };
    struct Shaped {
        QString text;
        int width;
        QTextLayout layout;
    };
    // The name's and the start's widths and the height of the line they share.
    struct Header {
        int nameWidth;
        int startWidth;
        int height;
    };
    Header header(int row) const;
    static QSize labelSize(const QFont& font, QHash<QString, QSize>& known, const QString& text);
    int textHeight(int row) const;
    const QTextLayout& shaped(int row) const;

    const SpeakerTurnModel& m_model;
    int m_rowWidth = 0;
    QFont m_nameFont;
    QFont m_startFont;
    QFont m_textFont;
    mutable QHash<QString, QSize> m_nameSizes;
    mutable QHash<QString, QSize> m_startSizes;
    // Keyed by the turn's id, checked against its text: a turn that grows is measured again.
    mutable QCache<QUuid, Measured> m_heights{1 << 20};
    // The turns painted lately: a few screens' worth.
    mutable QCache<QUuid, Shaped> m_shaped{400};
};
