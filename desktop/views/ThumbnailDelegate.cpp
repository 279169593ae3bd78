// Painting a thumbnail cell in the theme's colours.
#include "desktop/views/ThumbnailDelegate.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/CapacityText.h"
#include "desktop/views/FoundFilesModel.h"
#include "desktop/views/ThumbnailCache.h"
#include "operations/DeepScanJob.h"

namespace tarnvik::desktop {
namespace {

// Gap in pixels between the cell's edge and the picture, and between the picture and the name;
// checkRect and sizeHint count with it too.
constexpr int kPadding = 6;
const QColor kCellColor(0x1E, 0x29, 0x3B);
const QColor kSelectedColor(0x3B, 0x82, 0xF6);
const QColor kTextColor(0xF8, 0xFA, 0xFC);
const QColor kMutedColor(0x94, 0xA3, 0xB8);
constexpr int kCheckSize = 18;

}  // namespace

ThumbnailDelegate::ThumbnailDelegate(ThumbnailCache* cache, QObject* parent)
    : QStyledItemDelegate(parent), cache_(cache) {}

// The painter is shared with the view's other cells, so every change of pen, brush or hint stays
// between save and restore.
void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto file = index.data(FoundFilesModel::FileRole).value<scan::CarvedFile>();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The 2-pixel inset leaves room for the selection outline, whose pen straddles the cell's
    // edge.
    const QRect cell = option.rect.adjusted(2, 2, -2, -2);
    painter->setPen(option.state & QStyle::State_Selected ? QPen(kSelectedColor, 2) : QPen(Qt::NoPen));
    painter->setBrush(kCellColor);
    painter->drawRoundedRect(cell, 6, 6);

    const QRect picture(cell.left() + kPadding, cell.top() + kPadding, cell.width() - 2 * kPadding,
                        ThumbnailCache::kSize);
    // Asking for the thumbnail also queues its load, so it must come before failed() picks the
    // word to show.
    const QPixmap thumbnail = cache_->thumbnail(file);
    if (!thumbnail.isNull()) {
        // Fits the picture to the area but never enlarges it: in a 148 by 128 area a 40 by 30
        // thumbnail scales to 148 by 111, then is bounded back to 40 by 30.
        const QSize shown = thumbnail.size().scaled(picture.size(), Qt::KeepAspectRatio).boundedTo(thumbnail.size());
        const QRect at(picture.center().x() - shown.width() / 2, picture.center().y() - shown.height() / 2,
                       shown.width(), shown.height());
        painter->drawPixmap(at, thumbnail);
    } else {
        painter->setPen(kMutedColor);
        painter->drawText(picture, Qt::AlignCenter,
                          cache_->failed(file) ? QStringLiteral("No preview") : QStringLiteral("Loading…"));
    }
    const QRect box = checkRect(option.rect);
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    painter->setPen(QPen(checked ? kSelectedColor : kMutedColor, 1.5));
    painter->setBrush(checked ? kSelectedColor : kCellColor);
    painter->drawRoundedRect(box, 4, 4);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(box.left() + 4, box.center().y());
        tick.lineTo(box.left() + 7.5, box.bottom() - 4);
        tick.lineTo(box.right() - 3.5, box.top() + 4.5);
        painter->setPen(QPen(kTextColor, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
    const QFontMetrics& metrics = option.fontMetrics;
    QRect text(cell.left() + kPadding, picture.bottom() + kPadding, cell.width() - 2 * kPadding, metrics.height());
    painter->setPen(kTextColor);
    // Eliding in the middle keeps the start of a long name and its extension readable.
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                      metrics.elidedText(QString::fromStdString(operations::carved_entry(file).name), Qt::ElideMiddle,
                                         text.width()));
    text.translate(0, metrics.height());
    painter->setPen(kMutedColor);
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(capacity_text(file.length)));
    painter->restore();
}

// Both paint and editorEvent take the box from here, so the clickable area matches the drawn one.
// The 2 repeats paint's inset: a cell at (0, 0) has its box at (8, 8), over the picture's top left
// corner.
QRect ThumbnailDelegate::checkRect(const QRect& rect) {
    return {rect.left() + 2 + kPadding, rect.top() + 2 + kPadding, kCheckSize, kCheckSize};
}

bool ThumbnailDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Returning false leaves the event to the view. The type test must come first, since it makes
    // the cast to QMouseEvent valid.
    if (event->type() != QEvent::MouseButtonRelease || !(index.flags() & Qt::ItemIsUserCheckable)) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !checkRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The model decides whether the change is taken, and its answer tells the view whether the
    // click was used up.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The final 4 is paint's inset above and below. With text 16 pixels high the hint is 164 by
    // 182, which leaves a picture area 148 wide.
    return {ThumbnailCache::kSize + 2 * kPadding + 24, ThumbnailCache::kSize + 3 * kPadding + 2 * option.fontMetrics.height() + 4};
}

}  // namespace tarnvik::desktop
