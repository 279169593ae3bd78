/*
 * Collects a line for each known time in a fixed order and joins them at the end, so an unknown
 * time leaves no blank line or stray separator.
 */
#include "desktop/views/TimesText.h"

#include <QStringList>

namespace tarnvik::desktop {

QString timesText(const scan::FileTimes& times, const QString& separator) {
    QStringList lines;
    const auto add = [&](const char* what, FileTime t) {
        if (t.known()) lines << QStringLiteral("%1 %2 UTC").arg(QLatin1String(what), QString::fromStdString(second_text(t)));
    };
    add("Modified", times.modified);
    add("Created", times.created);
    add("Accessed", times.accessed);
    add("Changed", times.changed);
    return lines.join(separator);
}

}  // namespace tarnvik::desktop
