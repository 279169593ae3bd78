#include "desktop/views/DashboardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/views/DeviceCardWidget.h"
#include "operations/Drives.h"

namespace tarnvik::desktop {

bool isElevated() { return operations::can_read_drives(); }

DashboardView::DashboardView(IDeviceService* service, QWidget* parent, const ElevationCheck& elevated)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QStringLiteral("Devices"), this);
    heading->setProperty("heading", true);
    layout->addWidget(heading);

    if (!elevated || !elevated()) {
        auto* banner =
            new QLabel(QStringLiteral(
                           "Running without Administrator privileges - every drive below will show as inaccessible. "
                           "Close tvDesktop and reopen it with \"Run as administrator\"."),
                       this);
        banner->setObjectName(QStringLiteral("elevationBanner"));
        banner->setWordWrap(true);
        layout->addWidget(banner);
        // Starts the program again through the desktop's elevation prompt (pkexec and polkit).
        auto* restartRow = new QHBoxLayout;
        auto* restart = new QPushButton(QStringLiteral("Restart as administrator"), this);
        restart->setObjectName(QStringLiteral("restartElevatedButton"));
        restartRow->addWidget(restart);
        restartRow->addStretch();
        layout->addLayout(restartRow);
        connect(restart, &QPushButton::clicked, this, &DashboardView::restartAsAdministratorRequested);
    }

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsHolder_ = new QWidget;
    cardsLayout_ = new QVBoxLayout(cardsHolder_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->addStretch();
    scroll->setWidget(cardsHolder_);
    layout->addWidget(scroll, 1);

    connect(service, &IDeviceService::devicesEnumerated, this, &DashboardView::addCards);
    connect(service, &IDeviceService::deviceAdded, this, &DashboardView::addCard);
    connect(service, &IDeviceService::deviceRemoved, this, &DashboardView::removeCard);
    service->start();
}

void DashboardView::addCards(const std::vector<dal::DeviceRecord>& records) {
    for (const auto& record : records) addCard(record);
}

void DashboardView::addCard(const dal::DeviceRecord& record) {
    removeCard(record.info.physical_path);
    auto* card = new DeviceCardWidget(record, cardsHolder_);
    connect(card, &DeviceCardWidget::clicked, this, &DashboardView::onCardClicked);
    cardsLayout_->insertWidget(cardsLayout_->count() - 1, card);
    cards_[record.info.physical_path] = card;
}

void DashboardView::addImageCard(const dal::DeviceRecord& record) {
    addCard(record);
    DeviceCardWidget* card = cards_.at(record.info.physical_path);
    card->makeRemovable();
    connect(card, &DeviceCardWidget::removeRequested, this, [this](const std::string& physicalPath) {
        removeCard(physicalPath);
        emit imageRemoved(physicalPath);
    });
}

void DashboardView::removeCard(const std::string& physicalPath) {
    const auto found = cards_.find(physicalPath);
    if (found == cards_.end()) return;
    // Out of the column at once, so a re-added drive never shows twice; deleted later because
    // the removal may come from inside one of the card's own signals.
    cardsLayout_->removeWidget(found->second);
    found->second->hide();
    found->second->deleteLater();
    cards_.erase(found);
}

void DashboardView::onCardClicked(const std::string& physicalPath) {
    const auto found = cards_.find(physicalPath);
    if (found != cards_.end()) emit deviceSelected(found->second->record());
}

}  // namespace tarnvik::desktop
