#pragma once

#include "views/common/WrappedRowList.h"

class ChatMessageDelegate;
class ChatMessageModel;
class QLabel;
class QTimer;
class SelectableRowText;

// The chat's rows as a painted, scrolling list. It stays at the bottom while
// the reader is there, as new rows come in or the width changes, and keeps its
// place otherwise. The text of the message under the pointer is a selectable
// label laid exactly over the painted one, so it can be selected and copied as
// before. The spinner of a pending reply turns while it shows, and a
// placeholder stands in the list while it has no rows. Main thread; borrows
// the model.
class ChatMessageList : public WrappedRowList {
    Q_OBJECT
public:
    explicit ChatMessageList(ChatMessageModel& model, QWidget* parent = nullptr);

    ChatMessageDelegate* delegate() const { return m_delegate; }
    // The selectable text, over the row it was last laid on (hidden before that).
    QLabel* selectableText() const;
    // Lays the selectable text over the text of the row at `index`.
    void liftText(const QModelIndex& index);
    // Shown at the top of the list, across its width, while it has no rows.
    void setPlaceholder(QWidget* placeholder);
    // Brings the newest row into view once the rows are laid out.
    void showNewest();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    ChatMessageList(ChatMessageModel& model, ChatMessageDelegate* delegate, QWidget* parent);
    void refreshRows();
    void placePlaceholder();

    ChatMessageModel& m_model;
    ChatMessageDelegate* m_delegate;
    SelectableRowText* m_selectable;
    QWidget* m_placeholder = nullptr;
    QTimer* m_spinner;
    bool m_showNewest = false;
};
