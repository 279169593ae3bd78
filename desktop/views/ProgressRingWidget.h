// The circular gauge of the scan page: a track, an arc for the percentage in the colour of the
// scan's outcome, and the percentage in its middle. Changes animate over 250 ms.
#pragma once

#include <QColor>
#include <QWidget>

class QPropertyAnimation;

namespace tarnvik::desktop {

class ProgressRingWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double displayPercent READ displayPercent WRITE setDisplayPercent)
public:
    explicit ProgressRingWidget(QWidget* parent = nullptr);

    // Clamps to 0..100 and animates from the value drawn now, so reports that arrive faster
    // than the animation runs make it trail smoothly instead of jumping.
    void setPercent(double percent);
    double targetPercent() const { return targetPercent_; }
    void setRingColor(const QColor& color);
    QColor ringColor() const { return ringColor_; }

    // The value drawn now; written by the animation, unclamped.
    double displayPercent() const { return displayPercent_; }
    void setDisplayPercent(double percent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double targetPercent_ = 0;
    double displayPercent_ = 0;
    QPropertyAnimation* animation_ = nullptr;
    QColor ringColor_{0x3B, 0x82, 0xF6};
};

}  // namespace tarnvik::desktop
