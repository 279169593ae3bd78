/*
 * Keeps the whole path in fullText_ and recuts the visible text from it on every resize, so
 * widening the label brings back characters cut earlier.
 */
#include "desktop/views/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace tarnvik::desktop {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    // An ignored width hint lets the layout shrink the label below its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    // Before layout the width may be zero, so the text goes in uncut.
    const int width = contentsRect().width();
    setText(width > 0 ? fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width) : fullText_);
}

}  // namespace tarnvik::desktop
