// One drive on the dashboard: its title and health chip, its device path, capacity, bus and
// volumes (or, when it cannot be read, what the system tells of it and the hint to grant access),
// and a red call to image it when it is at risk.
#pragma once

#include <string>

#include <QFrame>

#include "records/DeviceRecord.h"

class QMouseEvent;

namespace tarnvik::desktop {

class DeviceCardWidget : public QFrame {
    Q_OBJECT
public:
    explicit DeviceCardWidget(const dal::DeviceRecord& record, QWidget* parent = nullptr);

    // The card's own copy, taken at construction; a changed drive gets a new card.
    const dal::DeviceRecord& record() const { return record_; }
    // Gives the card a "Remove" button (image files the user opened; drives come and go alone).
    void makeRemovable();
    // An amber line under the volumes for what an image lost: "Image with 4 unreadable areas
    // (16.4 KB)", from the map of the rescue that made it.
    void showImageDamage(const QString& text);

signals:
    // A left-button press on the card.
    void clicked(std::string physicalPath);
    // The card's "Remove" button was pressed.
    void removeRequested(std::string physicalPath);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    dal::DeviceRecord record_;
};

}  // namespace tarnvik::desktop
