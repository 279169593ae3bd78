/*
 * Shows one drive at a time: its cards are filled at once from the record, the partition list
 * follows when loader_ answers, and a search for lost volumes runs when the user asks for it.
 * showDevice() clears what belonged to the drive before and starts the load. Answers carry the
 * path they are about, and those for another drive are dropped. listingText_ keeps the loaded
 * listing, so that each search message is appended to it afresh and replaces the message before.
 */
#include "desktop/views/DeviceDetailPane.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "desktop/services/DeviceDisplay.h"
#include "desktop/views/InfoCardWidget.h"
#include "desktop/views/LostVolumesText.h"
#include "desktop/views/PartitionListingText.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {

DeviceDetailPane::DeviceDetailPane(QWidget* parent) : DeviceDetailPane(DeviceOpener{}, parent) {}

// loader_ must be declared before searchLoader_ in the class: members are initialised in the order
// of declaration, and the second one moves the opener away.
DeviceDetailPane::DeviceDetailPane(DeviceOpener opener, QWidget* parent)
    : QWidget(parent), loader_(opener, this), searchLoader_(std::move(opener), this) {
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
    // Equal factors let the three columns share extra width evenly.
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
    searchButton_ = new QPushButton(QStringLiteral("Search for lost partitions"), partitionsFrame_);
    searchButton_->setToolTip(
        QStringLiteral("Reads the whole drive once for the boot sectors and file tables of "
                       "volumes that its partition table no longer shows. Nothing is written."));
    searchButton_->hide();
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchButton_);
    searchRow->addStretch();
    partitionsLayout->addLayout(searchRow);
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
    // Matters only while the details are hidden, when it holds the placeholder at the top. Once
    // they show, their stretch factor of 1 wins over its 0 and they take the height.
    layout->addStretch();

    connect(&loader_, &PartitionDetailLoader::loaded, this, &DeviceDetailPane::onPartitionsLoaded);
    connect(searchButton_, &QPushButton::clicked, this, &DeviceDetailPane::startSearch);
    connect(&searchLoader_, &LostVolumeSearchLoader::progressChanged, this, &DeviceDetailPane::onSearchProgress);
    connect(&searchLoader_, &LostVolumeSearchLoader::finished, this, &DeviceDetailPane::onSearchFinished);
    // record_ is read at the click, so the signal carries the drive shown then and not the one at
    // connection time.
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
    // loadedDetails() compares only the path, and record_ already holds the new one. Without this
    // reset it would hand out the previous drive's partitions under the new path until the load is
    // answered.
    loaded_.reset();
    searchLoader_.cancel();
    // Hidden until the new listing tells whether a search is worth offering.
    searchButton_->hide();
    partitionsText_->setText(QStringLiteral("Loading partitions..."));
    details_->show();
    // The details never scroll sideways: the pane asks for the width its cards need (a word
    // that cannot wrap, a button's text), so that the window gives it that rather than clipping
    // their right side.
    details_->setMinimumWidth(details_->widget()->minimumSizeHint().width() +
                              details_->verticalScrollBar()->sizeHint().width() + 2 * details_->frameWidth());
    // Comes last, when the text and the button are already in their waiting state, so that nothing
    // above can overwrite the answer.
    loader_.load(info.physical_path);
}

void DeviceDetailPane::onPartitionsLoaded(const std::string& physicalPath, const DeviceDetailResult& result) {
    if (physicalPath != loader_.latestRequest()) return;  // a drive shown earlier
    loaded_ = result;
    listingText_ = QString::fromStdString(partitionListingText(result, record_.volumes));
    partitionsText_->setText(listingText_);
    // Nothing to show: no table and no file system filling the drive, or a table without entries.
    const auto& layout = result.layout;
    // A stick formatted without a partition table has scheme None and outcome
    // WholeDeviceFileSystem, so there is something to show; None with another outcome counts as
    // nothing. With a table, two entries give false and an empty list gives true.
    const bool nothing = layout.scheme == partition::PartitionScheme::None
                             ? layout.outcome != partition::TableOutcome::WholeDeviceFileSystem
                             : layout.partitions.empty();
    // A failed load does not offer the search, even if its layout came back empty.
    searchButton_->setVisible(result.ok && nothing);
    // A search on the drive shown before may have left the button disabled: showDevice() cancels
    // it, and onSearchFinished() ignores an answer for another path before it gets to enabling the
    // button.
    searchButton_->setEnabled(true);
}

// Disables the button for the length of the search; the answer for this drive or the next loaded
// listing enables it again. Starting from listingText_ also drops the result of an earlier search.
void DeviceDetailPane::startSearch() {
    searchButton_->setEnabled(false);
    partitionsText_->setText(listingText_ + QStringLiteral("Searching for lost partitions..."));
    searchLoader_.search(record_.info.physical_path);
}

void DeviceDetailPane::onSearchProgress(const std::string& physicalPath, const scan::ScanProgress& progress) {
    if (physicalPath != record_.info.physical_path) return;
    // Shown without decimals: 41.7 reads "42 %".
    partitionsText_->setText(listingText_ +
                             QStringLiteral("Searching for lost partitions: %1 %").arg(progress.percent, 0, 'f', 0));
}

void DeviceDetailPane::onSearchFinished(const std::string& physicalPath, const LostVolumeSearchResult& result) {
    if (physicalPath != record_.info.physical_path) return;
    // Enabled after success and failure alike, so that the search can be repeated.
    searchButton_->setEnabled(true);
    const std::string found = result.ok ? lostVolumesText(result.listing) : "Search failed: " + result.error + "\n";
    partitionsText_->setText(listingText_ + QString::fromStdString(found));
}

// Holds for the pane and not for one drive: showDevice() leaves the clone button alone, so it
// stays disabled when another drive is selected while a clone runs.
void DeviceDetailPane::setCloneRunning(bool running) {
    cloneButton_->setEnabled(!running);
    cloneButton_->setToolTip(running ? QStringLiteral("A clone is running: wait for it to finish before starting "
                                                      "another.")
                                     : QString());
}

// Empty for another drive and also while this one is still loading. A load that failed does give a
// result, with ok false, so the caller has to check that before using the layout.
std::optional<DeviceDetailResult> DeviceDetailPane::loadedDetails(const std::string& physicalPath) const {
    if (physicalPath != record_.info.physical_path) return std::nullopt;
    return loaded_;
}

}  // namespace tarnvik::desktop
