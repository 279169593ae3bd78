// The program's one dark theme: the application-wide style sheet, drawn over the Fusion style.
// Widgets opt into its special looks through the dynamic properties heading, muted, primary,
// cardHeading and cardValue and the object names elevationBanner, deviceCard and infoCard.
#pragma once

#include <QString>

class QApplication;

namespace tarnvik::desktop {

QString themeStyleSheet();

// Installs the theme on the application object, before any widget exists: the Fusion style on
// every platform (a native style such as Windows' draws header rows and other parts itself,
// white under the sheet's light text, where Fusion draws them from the sheet and the palette),
// then the style sheet.
void installTheme(QApplication& application);

}  // namespace tarnvik::desktop
