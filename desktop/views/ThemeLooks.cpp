#include "desktop/views/ThemeLooks.h"

#include <QPushButton>
#include <QString>
#include <QStyle>

namespace tarnvik::desktop {

void markPrimary(QPushButton* button) {
    button->setProperty("primary", true);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void letLabelsShowCard(QWidget* card) { card->setStyleSheet(QStringLiteral("QLabel { background-color: transparent; }")); }

}  // namespace tarnvik::desktop
