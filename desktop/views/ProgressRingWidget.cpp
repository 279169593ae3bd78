// Painting and animating the progress ring.
#include "desktop/views/ProgressRingWidget.h"

#include <algorithm>

#include <QPainter>
#include <QPropertyAnimation>

namespace tarnvik::desktop {
namespace {

constexpr int kAnimationMs = 250;
// The pen is centred on the ring's outline, so half of kPenWidth (5) falls outside it and has to
// fit in this margin.
constexpr int kMargin = 10;
constexpr int kPenWidth = 10;
const QColor kTrackColor(0x33, 0x41, 0x55);
const QColor kTextColor(0xF8, 0xFA, 0xFC);

}  // namespace

// The animation finds displayPercent by its name in a string, so renaming the property would still
// compile but stop the ring from moving. Its steps go through setDisplayPercent, which asks for
// the repaint.
ProgressRingWidget::ProgressRingWidget(QWidget* parent)
    : QWidget(parent), animation_(new QPropertyAnimation(this, "displayPercent", this)) {
    animation_->setDuration(kAnimationMs);
}

void ProgressRingWidget::setPercent(double percent) {
    targetPercent_ = std::clamp(percent, 0.0, 100.0);
    animation_->stop();
    // A run from 0 to 40 interrupted at 25 by a report of 60 goes on from 25 to 60.
    animation_->setStartValue(displayPercent_);
    animation_->setEndValue(targetPercent_);
    animation_->start();
}

void ProgressRingWidget::setRingColor(const QColor& color) {
    if (color == ringColor_) return;
    ringColor_ = color;
    update();
}

void ProgressRingWidget::setDisplayPercent(double percent) {
    displayPercent_ = percent;
    update();
}

QSize ProgressRingWidget::sizeHint() const { return {140, 140}; }

void ProgressRingWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The ring keeps to the top-left square of a widget that is not square.
    const int side = std::min(width(), height()) - 2 * kMargin;
    const QRect ring(kMargin, kMargin, side, side);

    painter.setPen(QPen(kTrackColor, kPenWidth));
    // Angles are in sixteenths of a degree, so this is the full circle; drawn first, it lies under
    // the arc.
    painter.drawArc(ring, 0, 360 * 16);

    // At 25 percent the span below is -1440, a quarter turn.
    QPen arc(ringColor_, kPenWidth);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // From twelve o'clock, clockwise (a negative span).
    painter.drawArc(ring, 90 * 16, static_cast<int>(-displayPercent_ / 100.0 * 360.0 * 16.0));

    painter.setPen(kTextColor);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(displayPercent_, 'f', 0) + QLatin1Char('%'));
}

}  // namespace tarnvik::desktop
