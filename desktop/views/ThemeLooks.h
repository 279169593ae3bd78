// Opting widgets into the theme's special looks where setting the property alone is not enough.
#pragma once

class QPushButton;
class QWidget;

namespace tarnvik::desktop {

// Gives the button the primary look. A button box polishes the buttons it creates (the
// standard OK) or takes at once, before a property set afterwards could be seen; the button is
// polished again so that the look follows the property.
void markPrimary(QPushButton* button);

// Cards are raised surfaces, but the theme gives every widget, labels included, the window
// background, so a card's labels would sit on dark boxes. This makes the plain labels inside
// card see-through; a label with a look of its own (a health chip, a warning badge) keeps it,
// since its own style sheet wins over the card's.
void letLabelsShowCard(QWidget* card);

// The theme has no rule for check-box and radio-button indicators, and on its dark surfaces the
// style's own are hard to see; this gives the indicators inside widget (check boxes, radio
// buttons, the check boxes of tree and list rows) an outline, and the accent colour when checked,
// with a tick (a dash when partly checked) in the check boxes.
void showCheckIndicators(QWidget* widget);

}  // namespace tarnvik::desktop
