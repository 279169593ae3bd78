/*
 * Appends the fallback families that are installed to the end of the application font's family
 * list, so the font's own families are tried first.
 */
#include "app/FontFallbacks.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace tarnvik::desktop {

void addFontFallbacks() {
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty()) families << font.family();
    for (const char* fallback : {"Noto Sans CJK JP", "Noto Color Emoji"}) {
        const QString family = QString::fromLatin1(fallback);
        if (QFontDatabase::hasFamily(family) && !families.contains(family)) families << family;
    }
    // setFamilies changes only this local copy; the program sees the list through setFont.
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

}  // namespace tarnvik::desktop
