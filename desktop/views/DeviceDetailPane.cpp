#include "desktop/views/DeviceDetailPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/services/DeviceDisplay.h"
#include "desktop/views/InfoCardWidget.h"
#include "desktop/views/PartitionListingText.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {

DeviceDetailPane::DeviceDetailPane(QWidget* parent) : DeviceDetailPane(DeviceOpener{}, parent) {}

DeviceDetailPane::DeviceDetailPane(DeviceOpener opener, QWidget* parent)
    : QWidget(parent), loader_(std::move(opener), this) {
    auto* layout = new QVBoxLayout(this);
    placeholder_ = new QLabel(QStringLiteral("Select a device to see its details."), this);
    layout->addWidget(placeholder_);

    // The details scroll as a whole, so a long partition list never pushes the window beyond
    // the screen.
    details_ = new QScrollArea(this);
    details_->setWidgetResizable(true);
    details_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* container = new QWidget;
    auto* detailsLayout = new QVBoxLayout(container);
    detailsLayout->setContentsMargins(0, 0, 0, 0);

    auto* grid = new QGridLayout;
    const auto card = [&](const char* heading, int row, int column) {
        auto* c = new InfoCardWidget(QString::fromLatin1(heading), container);
        grid->addWidget(c, row, column);
        return c;
    };
    modelCard_ = card("Model", 0, 0);
    capacityCard_ = card("Capacity", 0, 1);
    interfaceCard_ = card("Interface", 0, 2);
    serialCard_ = card("Serial", 1, 0);
    sectorSizeCard_ = card("Sector size", 1, 1);
    healthCard_ = card("Health", 1, 2);
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    detailsLayout->addLayout(grid);

    partitionsFrame_ = new QFrame(container);
    partitionsFrame_->setObjectName(QStringLiteral("infoCard"));
    letLabelsShowCard(partitionsFrame_);
    auto* partitionsLayout = new QVBoxLayout(partitionsFrame_);
    auto* partitionsHeading = new QLabel(QStringLiteral("Partitions"), partitionsFrame_);
    partitionsHeading->setProperty("cardHeading", true);
    partitionsLayout->addWidget(partitionsHeading);
    partitionsText_ = new QLabel(partitionsFrame_);
    partitionsText_->setWordWrap(true);
    partitionsLayout->addWidget(partitionsText_);
    detailsLayout->addWidget(partitionsFrame_);

    auto* buttons = new QHBoxLayout;
    scanButton_ = new QPushButton(QStringLiteral("Scan this device"), container);
    markPrimary(scanButton_);
    cloneButton_ = new QPushButton(QStringLiteral("Clone this device"), container);
    buttons->addWidget(scanButton_);
    buttons->addWidget(cloneButton_);
    detailsLayout->addLayout(buttons);
    detailsLayout->addStretch();

    details_->setWidget(container);
    layout->addWidget(details_, 1);
    details_->hide();
    layout->addStretch();

    connect(&loader_, &PartitionDetailLoader::loaded, this, &DeviceDetailPane::onPartitionsLoaded);
    connect(scanButton_, &QPushButton::clicked, this, [this] { emit scanRequested(record_); });
    connect(cloneButton_, &QPushButton::clicked, this, [this] { emit cloneRequested(record_); });
}

void DeviceDetailPane::showDevice(tarnvik::dal::DeviceRecord record) {
    record_ = std::move(record);
    const DeviceDisplay d = makeDeviceDisplay(record_);
    const auto& info = record_.info;
    modelCard_->setValue(QString::fromStdString(d.title));
    capacityCard_->setValue(QString::fromStdString(d.capacityText));
    interfaceCard_->setValue(QString::fromStdString(d.interfaceText));
    serialCard_->setValue(info.serial.empty() ? QStringLiteral("(unknown)") : QString::fromStdString(info.serial));
    sectorSizeCard_->setValue(QStringLiteral("%1 bytes").arg(info.geometry.logical_sector_size));
    healthCard_->setValue(QString::fromLatin1(dal::health_state_name(d.health)));

    placeholder_->hide();
    loaded_.reset();
    partitionsText_->setText(QStringLiteral("Loading partitions..."));
    details_->show();
    loader_.load(info.physical_path);
}

void DeviceDetailPane::onPartitionsLoaded(const std::string& physicalPath, const DeviceDetailResult& result) {
    if (physicalPath != loader_.latestRequest()) return;  // a drive shown earlier
    loaded_ = result;
    partitionsText_->setText(QString::fromStdString(partitionListingText(result, record_.volumes)));
}

std::optional<DeviceDetailResult> DeviceDetailPane::loadedDetails(const std::string& physicalPath) const {
    if (physicalPath != record_.info.physical_path) return std::nullopt;
    return loaded_;
}

}  // namespace tarnvik::desktop
