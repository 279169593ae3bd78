// A one-line label for a path: what does not fit is left out in the middle ("/srv/im…/card.img"),
// never wrapped inside a word, and the whole text is its tool tip.
#pragma once

#include <QLabel>
#include <QString>

namespace tarnvik::desktop {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    // As wide as the whole text wants, but content with any width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
};

}  // namespace tarnvik::desktop
