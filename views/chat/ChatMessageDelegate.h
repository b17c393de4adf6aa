#pragma once

#include "views/common/LabelSizes.h"
#include "views/common/WrappedRowDelegate.h"
#include "views/common/WrappedTexts.h"

#include <QPixmap>

class ChatMessageModel;

// Paints the rows of the chat: a message under its header (the asker's or the
// engine's icon and name in their tint, then its time) with its text wrapped
// to the row's width, or the pending reply's spinner and words. A thin line
// parts each row from the one before; the list's inner margin is part of the
// rows at its ends. Each text is measured once per width and the rows on
// screen keep their shaped lines, so a new message lays out only itself.
// Main thread; borrows the model.
class ChatMessageDelegate : public WrappedRowDelegate {
    Q_OBJECT
public:
    explicit ChatMessageDelegate(const ChatMessageModel& model, QObject* parent = nullptr);

    // The room left and right of the rows' contents, and above the first and below the last.
    static QMargins padding();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QRect textRect(const QRect& rowRect, int row) const override;
    const QFont& textFont() const override { return m_texts.font(); }

private:
    struct Header {
        int speakerWidth;
        int height;
    };
    Header header(int row) const;
    // The room above the row's own content: the list's top margin or the line parting it from the row before.
    static int lead(int row);
    int trail(int row) const;
    int contentWidth() const;
    int textHeight(int row) const;
    int pendingHeight() const;
    void paintMessage(QPainter* painter, const QStyleOptionViewItem& option, int row, int top) const;
    void paintPending(QPainter* painter, const QStyleOptionViewItem& option, int top) const;

    const ChatMessageModel& m_model;
    LabelSizes m_speakers;
    LabelSizes m_facts;
    LabelSizes m_captions;
    WrappedTexts m_texts;
    QPixmap m_personIcon;
    QPixmap m_sparkleIcon;
};
