// Draws a row of the found-files list: check box and description as usual, then on the right
// either the recovery's progress bar or its outcome in the outcome's colour, the whole row
// faded in while it is new.
#pragma once

#include <QStyledItemDelegate>

namespace tarnvik::desktop {

class FoundFileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tarnvik::desktop
