/*
 * Draws one drive's card from the display form of its record, worked out once in the constructor,
 * so later changes to the drive do not reach an existing card. A "Remove" row and a damage note
 * can be added afterwards in either order; the button's object name lets the note find its place
 * above the row. Presses on the card and on the button leave as signals that carry the record's
 * physical path.
 */
#include "desktop/views/DeviceCardWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/services/DeviceDisplay.h"
#include "desktop/views/ElidedLabel.h"
#include "desktop/views/HealthChipWidget.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {
namespace {

// A line in amber on a dark amber ground: what keeps a drive or image from being read whole.
QLabel* amberNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    // One arg() fills both %1 markers, so text and border share the same amber.
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: #2b2408; border: 1px solid %1; "
                                       "padding: 4px 8px; border-radius: 4px; }")
                            .arg(QLatin1String("#F59E0B")));
    return note;
}

}  // namespace

DeviceCardWidget::DeviceCardWidget(const dal::DeviceRecord& record, QWidget* parent) : QFrame(parent), record_(record) {
    const DeviceDisplay d = makeDeviceDisplay(record_);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("deviceCard"));
    setCursor(Qt::PointingHandCursor);
    letLabelsShowCard(this);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QString::fromStdString(d.title), this);
    QFont font = title->font();
    font.setWeight(QFont::Bold);
    font.setPointSize(font.pointSize() + 2);
    title->setFont(font);
    // A long model name wraps rather than widening the dashboard.
    title->setWordWrap(true);
    // Wrapping alone still leaves the label asking for the width of its longest word. Ignored
    // drops that wish, and the stretch of 1 gives the title whatever the chip leaves over.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(title, 1);
    auto* chip = new HealthChipWidget(this);
    chip->setHealth(d.health);
    // Held at the top, so the chip stays beside the first line when the title wraps.
    top->addWidget(chip, 0, Qt::AlignTop);
    layout->addLayout(top);

    // Two drives of one model (two cards in identical readers) differ by their paths.
    auto* path = new ElidedLabel(QString::fromStdString(d.physicalPath), this);
    path->setObjectName(QStringLiteral("devicePath"));
    path->setProperty("muted", true);
    layout->addWidget(path);

    const auto mutedLine = [&](const std::string& text) {
        auto* label = new QLabel(QString::fromStdString(text), this);
        label->setProperty("muted", true);
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    if (!d.summaryText.empty()) mutedLine(d.summaryText);
    if (d.inaccessible) {
        layout->addWidget(amberNote(QString::fromStdString(d.accessHint), this));
    } else {
        mutedLine(d.layoutText);
    }

    // Independent of the branch above: a drive that is both inaccessible and at risk shows the
    // hint and this warning.
    if (d.atRisk) {
        auto* warning = new QLabel(QStringLiteral("Image this drive first"), this);
        warning->setStyleSheet(
            QStringLiteral("QLabel { color: white; background-color: %1; padding: 4px 8px; border-radius: 4px; }")
                .arg(QLatin1String("#EF4444")));
        layout->addWidget(warning);
    }
}

void DeviceCardWidget::makeRemovable() {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("removeImageButton"));
    row->addWidget(remove);
    // The cast holds because the constructor installs a QVBoxLayout; showImageDamage() relies on
    // the same.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    connect(remove, &QPushButton::clicked, this, [this] { emit removeRequested(record_.info.physical_path); });
}

void DeviceCardWidget::showImageDamage(const QString& text) {
    auto* damage = amberNote(text, this);
    damage->setObjectName(QStringLiteral("imageDamage"));
    // Above the "Remove" row when the card has one.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // A card with title row, path, summary, volumes and "Remove" row counts 5 items, so the note
    // goes in at 4, before the row. Without the button it goes to the end.
    const int remove = column->count() - (findChild<QPushButton*>(QStringLiteral("removeImageButton")) ? 1 : 0);
    column->insertWidget(remove, damage);
}

void DeviceCardWidget::mousePressEvent(QMouseEvent* event) {
    // A receiver may take the card off the dashboard during this signal. The call to the base
    // class below still finds it alive because the dashboard deletes cards with deleteLater().
    if (event->button() == Qt::LeftButton) emit clicked(record_.info.physical_path);
    QFrame::mousePressEvent(event);
}

}  // namespace tarnvik::desktop
