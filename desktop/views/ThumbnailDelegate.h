// Draws a cell of the found-files grid: the picture's thumbnail (or a word while it loads or
// when it cannot be shown) above the file's name and size, the cell marked when selected, and
// in its corner the file's check box, which a click toggles as the list's does.
#pragma once

#include <QStyledItemDelegate>

namespace tarnvik::desktop {

class ThumbnailCache;

class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // cache (not owned) outlives the delegate.
    ThumbnailDelegate(ThumbnailCache* cache, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the check box of the cell at rect is.
    static QRect checkRect(const QRect& rect);

private:
    ThumbnailCache* cache_;
};

}  // namespace tarnvik::desktop
