// The program's one dark theme: the application-wide style sheet. Widgets opt into its special
// looks through the dynamic properties heading, muted, primary, cardHeading and cardValue and
// the object names elevationBanner, deviceCard and infoCard.
#pragma once

#include <QString>

namespace tarnvik::desktop {

// Installed once on the application object, before any widget exists.
QString themeStyleSheet();

}  // namespace tarnvik::desktop
