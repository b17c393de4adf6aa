#pragma once

#include "views/common/LabelSizes.h"
#include "views/common/TextPieces.h"
#include "views/common/WrappedRowDelegate.h"
#include "views/common/WrappedTexts.h"

#include <QCache>
#include <QPalette>
#include <QTextLine>

#include <optional>

class RowSelection;
class SpeakerTurnModel;

// Paints one speaker turn as the transcript shows it: the speaker's name in
// bold in the speaker's colour with the turn's start beside it, then the turn's
// text wrapped to the row's width; turns after the first stand 14 points below
// the one before. The later pieces of a long turn, and a plain transcript, are
// their text alone. Each text is measured once per width, when the list asks;
// until then its height is a guess. The turns on screen keep their shaped
// lines, so scrolling and relayouts only lay out what is new. What the reader
// has selected is painted highlighted in every row it covers, a header as a
// whole. Main thread; borrows the model and the selection.
class SpeakerTurnDelegate : public WrappedRowDelegate {
    Q_OBJECT
public:
    explicit SpeakerTurnDelegate(const SpeakerTurnModel& model, QObject* parent = nullptr);

    // What to paint selected; nothing before this is called.
    void setSelection(const RowSelection* selection) { m_selection = selection; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of `row` at the list's width, as measured or guessed. A layout
    // asks each row, so each row's is kept until the width or the rows change.
    int rowHeight(int row) const;
    // Whether the height of `row` at the list's width is known rather than guessed.
    bool isMeasured(int row) const;
    // Lays the text of `row` out at the list's width to know its height; true
    // when that height differs from the guess it had.
    bool measure(int row) const;

    QRect textRect(const QRect& rowRect, int row) const override;
    const QFont& textFont() const override { return m_texts.font(); }
    // The place in the units of `row` (SpeakerTurnModel) at `point` when the
    // row is drawn at `rowRect`: between the characters nearest it, or before
    // the character under it. Above the row's text, the place before its header.
    qsizetype offsetAt(const QRect& rowRect, int row, QPoint point,
                       QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const;

private:
    // The name's and the start's widths and the height of the line they share.
    struct Header {
        int nameWidth;
        int startWidth;
        int height;
    };
    Header header(int row) const;
    // The height of that line alone: every start is digits in one font, so
    // only the few names are measured, not each of a long meeting's starts.
    int headerHeight(int row) const;
    // The text of `row` as it is laid out, with places to wrap its long runs;
    // made when first needed, or none before that.
    TextPieces::Wrappable laidOut(int row) const;
    std::optional<TextPieces::Wrappable> laidOutIfMade(int row) const;
    // What of `text`, the text of `row`, takes room in the row.
    QString shownText(int row, const QString& text) const;
    QString shownText(int row) const;
    // How far below the row's top its text starts.
    int textTop(int row) const;
    int textHeight(int row) const;
    const QTextLayout& shaped(int row) const;
    // `selected`: the colours of a selected header.
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, int row,
                     std::optional<QPalette::ColorGroup> selected) const;

    const SpeakerTurnModel& m_model;
    const RowSelection* m_selection = nullptr;
    LabelSizes m_names;
    LabelSizes m_starts;
    int m_startHeight;
    WrappedTexts m_texts;
    // The texts as laid out, made when first needed; each costs the characters it adds.
    struct LaidOut {
        QString given;
        TextPieces::Wrappable shown;
    };
    mutable QCache<QUuid, LaidOut> m_laidOut{1 << 24};
    // Each row's height at `m_rowHeightsWidth`; -1 where not asked yet.
    mutable QList<int> m_rowHeights;
    mutable int m_rowHeightsWidth = 0;
};
