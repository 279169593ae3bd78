// Painting a found file's row with the theme's colours.
#include "desktop/views/FoundFileDelegate.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "desktop/views/FoundFilesModel.h"

namespace tarnvik::desktop {
namespace {

constexpr int kBarWidth = 120;
constexpr int kBarHeight = 14;
constexpr int kSidePadding = 8;
constexpr int kMinRowHeight = 28;
const QColor kTrackColor(0x33, 0x41, 0x55);
const QColor kAccentColor(0x3B, 0x82, 0xF6);
const QColor kTextColor(0xF8, 0xFA, 0xFC);

}  // namespace

// The right-hand strip is sized first, the base class then paints check box and description into
// what remains, and the bar or the outcome goes into the strip. A running recovery (progress of 0
// or more) wins over a status text.
void FoundFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int progress = index.data(FoundFilesModel::ProgressRole).toInt();
    const QString status = index.data(FoundFilesModel::StatusRole).toString();
    // The outcome may be a long message: it takes at most half the row.
    int side = 0;
    // In a row 600 pixels wide, a status needing 400 is cut to 300; with the padding on both sides
    // the strip takes 316 and the description ends 316 pixels before the right edge.
    if (progress >= 0) side = kBarWidth;
    else if (!status.isEmpty()) side = std::min(option.fontMetrics.horizontalAdvance(status), option.rect.width() / 2);
    if (side > 0) side += 2 * kSidePadding;

    // The opacity applies to everything painted until restore(), the base class's part included;
    // without the save and restore pair it would carry over to whatever the view paints next.
    painter->save();
    painter->setOpacity(index.data(FoundFilesModel::OpacityRole).toDouble());
    QStyleOptionViewItem description = option;
    description.rect.setRight(option.rect.right() - side);
    QStyledItemDelegate::paint(painter, description, index);

    const QRect sideRect(option.rect.right() - side + kSidePadding, option.rect.top(), side - 2 * kSidePadding,
                         option.rect.height());
    if (progress >= 0) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF bar(sideRect.left(), sideRect.center().y() - kBarHeight / 2.0, sideRect.width(), kBarHeight);
        QPainterPath track;
        track.addRoundedRect(bar, 5, 5);
        painter->fillPath(track, kTrackColor);
        QPainterPath filled;
        // Clamping keeps the fill inside the track whatever percentage was reported; 25 fills 30
        // of the 120 pixels.
        filled.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(progress, 0, 100) / 100.0,
                                     bar.height()),
                              5, 5);
        painter->fillPath(filled, kAccentColor);
        painter->setPen(kTextColor);
        painter->drawText(bar, Qt::AlignCenter, QStringLiteral("%1%").arg(progress));
    } else if (!status.isEmpty()) {
        painter->setPen(index.data(FoundFilesModel::StatusColorRole).value<QColor>());
        painter->drawText(sideRect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(status, Qt::ElideRight, sideRect.width()));
    }
    painter->restore();
}

// The minimum height leaves room around the progress bar: 28 less 14 gives 7 pixels above and
// below.
QSize FoundFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), kMinRowHeight));
    return size;
}

}  // namespace tarnvik::desktop
