/*
 * Builds a framed caption above a value and keeps a pointer to the value label alone, as the
 * caption is fixed at construction.
 */
#include "desktop/views/InfoCardWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {

InfoCardWidget::InfoCardWidget(const QString& heading, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("infoCard"));
    letLabelsShowCard(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    auto* caption = new QLabel(heading.toUpper(), this);
    // A dynamic property that a style sheet can select on, as is cardValue below.
    caption->setProperty("cardHeading", true);
    layout->addWidget(caption);
    valueLabel_ = new QLabel(this);
    valueLabel_->setProperty("cardValue", true);
    valueLabel_->setWordWrap(true);
    layout->addWidget(valueLabel_);
}

void InfoCardWidget::setValue(const QString& text) { valueLabel_->setText(text); }

// Read back from the label itself, so there is no second copy to keep in step.
QString InfoCardWidget::value() const { return valueLabel_->text(); }

}  // namespace tarnvik::desktop
