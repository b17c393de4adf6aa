#pragma once

#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QUuid>
#include <QStyledItemDelegate>

class RecordingListModel;

// Paints the rows of the meeting list: the title (one line, elided) with the
// three state dots, the status line (the live line with its pulse, the working
// line with its spinner, or the facts), and the preview (at most two lines).
// Rows the capture lock holds fade to 45% opacity and back. The dots' tooltips
// come from `helpEvent`. Main thread; borrows the model.
class RecordingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RecordingRowDelegate(const RecordingListModel& model, QObject* parent = nullptr);

    // The width rows are laid out for (the list's viewport); the preview's
    // line count, and so the row's height, depend on it.
    void setRowWidth(int width) { m_rowWidth = width; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // How far the rows other than `liveId` have faded for the capture lock:
    // 0 (not at all) to 1 (down to 45%). The list animates it.
    void setLockFade(const std::optional<QUuid>& liveId, double progress);
    // The opacity the row is drawn at now.
    double rowOpacity(int row) const;
    // Which dot (0 transcript, 1 notes, 2 chat) is under `point` in a row drawn at `rowRect`.
    static std::optional<int> dotAt(const QRect& rowRect, const QPoint& point, int headerHeight);
    int headerHeight() const;

private:
    struct PreviewLines {
        QString source;
        int width;
        QString first;
        QString second;
    };
    struct RowPicture {
        size_t key;
        QPixmap pixmap;
    };
    int previewLines(const QString& preview) const;
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, int row) const;
    const PreviewLines& previewLayout(const QUuid& id, const QString& preview, int width) const;
    void paintStatusLine(QPainter* painter, const QStyleOptionViewItem& option, int row, const QRect& line) const;

    const RecordingListModel& m_model;
    int m_rowWidth = 260;
    std::optional<QUuid> m_fadeLiveId;
    double m_fadeProgress = 0;
    QFont m_titleFont;
    QFont m_captionFont;
    QFont m_captionBoldFont;
    QFont m_caption2Font;
    QFont m_separatorFont;
    QFont m_digitsFont;
    mutable QCache<QUuid, PreviewLines> m_previews{500};
    // Pictures of the rows last drawn, in kilobytes: a few screens' worth.
    mutable QCache<QUuid, RowPicture> m_pictures{8 * 1024};
};
