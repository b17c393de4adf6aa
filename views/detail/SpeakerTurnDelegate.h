#pragma once

#include "views/common/LabelSizes.h"
#include "views/common/WrappedRowDelegate.h"
#include "views/common/WrappedTexts.h"

class SpeakerTurnModel;

// Paints one speaker turn as the transcript shows it: the speaker's name in
// bold in the speaker's colour with the turn's start beside it, then the turn's
// text wrapped to the row's width; turns after the first stand 14 points below
// the one before. The later pieces of a long turn, and a plain transcript, are
// their text alone. Each text is measured once per width and the turns on screen
// keep their shaped lines, so scrolling and relayouts only lay out what is new.
// Main thread; borrows the model.
class SpeakerTurnDelegate : public WrappedRowDelegate {
    Q_OBJECT
public:
    explicit SpeakerTurnDelegate(const SpeakerTurnModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QRect textRect(const QRect& rowRect, int row) const override;
    const QFont& textFont() const override { return m_texts.font(); }

private:
    // The name's and the start's widths and the height of the line they share.
    struct Header {
        int nameWidth;
        int startWidth;
        int height;
    };
    Header header(int row) const;
    QString shownText(int row) const;
    // How far below the row's top its text starts.
    int textTop(int row) const;
    int textHeight(int row) const;
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, int row) const;

    const SpeakerTurnModel& m_model;
    LabelSizes m_names;
    LabelSizes m_starts;
    WrappedTexts m_texts;
};
