/*
 * Keeps a column of cards in step with the device service and runs the banner through which the
 * user grants read access. The service's signals end in addCard() and removeCard(), which change
 * the layout and cards_ together, and a click on a card leaves as deviceSelected. The grant button
 * hands the paths of unreadable drives to the access service, whose started and finished signals
 * then set the banner's text. The constructor connects the signals before it starts the service,
 * because the first drives are reported while start() runs.
 */
#include "desktop/views/DashboardView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/services/DeviceDisplay.h"
#include "desktop/views/DeviceCardWidget.h"
#include "desktop/views/ThemeLooks.h"
#include "operations/Drives.h"

namespace tarnvik::desktop {
namespace {

// The banner's texts. Windows: the program is started elevated or not at all. Elsewhere it runs
// as the user and asks for access to the drives from here.
const QString kWithoutAdministrator = QStringLiteral(
    "Running without Administrator privileges - every drive below will show as inaccessible. "
    "Close tvDesktop and reopen it with \"Run as administrator\".");
const QString kAskForAccess = QStringLiteral(
    "Reading drives needs an administrator's permission. Tarnvik keeps running as you: grant access, and "
    "the drives below are opened for it, read-only.");
const QString kNoWayToAsk = QStringLiteral(
    "Reading drives needs an administrator's permission, and neither udisks nor pkexec is installed to ask "
    "for it: start tvdesktop as root to read the drives below.");
const QString kAsking = QStringLiteral(
    "Waiting for authentication... Confirm in the dialog your system shows to let Tarnvik read the drives.");
const QString kCancelled = QStringLiteral(
    "Authentication was cancelled: the drives below stay inaccessible. Grant access to try again.");

// Two refusals read "/dev/sdb (reason), /dev/sdc (reason)"; an empty list gives an empty text.
QString refusedText(const std::vector<operations::DriveRefusal>& refused) {
    QStringList parts;
    for (const auto& r : refused)
        parts << QStringLiteral("%1 (%2)").arg(QString::fromStdString(r.path), QString::fromStdString(r.reason));
    return parts.join(QStringLiteral(", "));
}

}  // namespace

bool isElevated() { return operations::can_read_drives(); }

DashboardView::DashboardView(IDeviceService* service, QWidget* parent, const ElevationCheck& elevated,
                             DriveAccessService* access)
    : QWidget(parent), service_(service), elevated_(elevated), access_(access) {
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QStringLiteral("Devices"), this);
    heading->setProperty("heading", true);
    layout->addWidget(heading);

    // Stays in the window while authentication runs and says how it ended.
    banner_ = new QWidget(this);
    auto* bannerLayout = new QVBoxLayout(banner_);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("elevationBanner"));
    bannerText_->setWordWrap(true);
    bannerLayout->addWidget(bannerText_);
    auto* buttonRow = new QHBoxLayout;
    grantButton_ = new QPushButton(QStringLiteral("Grant access to drives"), banner_);
    grantButton_->setObjectName(QStringLiteral("grantAccessButton"));
    markPrimary(grantButton_);
    buttonRow->addWidget(grantButton_);
    buttonRow->addStretch();
    bannerLayout->addLayout(buttonRow);
    // Decided once. updateBanner() reads this visibility to choose its text, so it must be set
    // before the first call.
    grantButton_->setVisible(access_ && access_->canAsk());
    banner_->hide();
    layout->addWidget(banner_);
    connect(grantButton_, &QPushButton::clicked, this, &DashboardView::askForAccess);
    if (access_) {
        // The button stays disabled from here until the answer, so that a second click cannot
        // start another request and overwrite asked_ while the first is pending.
        connect(access_, &DriveAccessService::started, this, [this] {
            bannerText_->setText(kAsking);
            grantButton_->setEnabled(false);
        });
        connect(access_, &DriveAccessService::finished, this, &DashboardView::onAccessAnswered);
    }

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsHolder_ = new QWidget;
    cardsLayout_ = new QVBoxLayout(cardsHolder_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    // The stretch remains the last item: it pushes the cards to the top, and addCard() relies on
    // it to find the end of the column.
    cardsLayout_->addStretch();
    scroll->setWidget(cardsHolder_);
    layout->addWidget(scroll, 1);

    connect(service, &IDeviceService::devicesEnumerated, this, &DashboardView::addCards);
    connect(service, &IDeviceService::deviceAdded, this, [this](const dal::DeviceRecord& record) {
        addCard(record);
        updateBanner();
    });
    connect(service, &IDeviceService::deviceRemoved, this, [this](const std::string& physicalPath) {
        removeCard(physicalPath);
        updateBanner();
    });
    service->start();
    // Enumerated drives do not touch the banner, unlike single drives that come and go, so its
    // first state is settled here.
    updateBanner();
}

void DashboardView::updateBanner() {
    if (elevated_ && elevated_()) {
        banner_->hide();
        return;
    }
    // The first text is set only when the banner is about to appear. A drive plugged in while it
    // says that authentication is running, or how it ended, must not wipe that message. isHidden()
    // reads the banner's own flag, whereas isVisible() would also be false as long as the window
    // is not on screen.
    if (banner_->isHidden() || bannerText_->text().isEmpty()) {
#ifdef _WIN32
        bannerText_->setText(kWithoutAdministrator);
#else
        // Asks whether the button would show within the banner; the banner itself is still hidden
        // at this point, so isVisible() would give false.
        bannerText_->setText(grantButton_->isVisibleTo(banner_) ? kAskForAccess : kNoWayToAsk);
#endif
    }
    banner_->show();
}

void DashboardView::askForAccess() {
    if (!access_) return;
    std::vector<std::string> paths;
    // The drives that cannot be read for want of permission; not images, nor drives the system
    // refused to a process that may open them.
    for (const auto& [path, card] : cards_)
        if (!images_.count(path) && !card->record().open_refused && makeDeviceDisplay(card->record()).inaccessible)
            paths.push_back(path);
    // cards_ is unordered, so sorting gives the drives the same order in each request.
    std::sort(paths.begin(), paths.end());
    // Kept before asking, because the answer's "of %2 drives" needs the number requested, and
    // cards may come or go while the user authenticates.
    asked_ = paths.size();
    access_->ask(paths);
}

void DashboardView::onAccessAnswered(const operations::DriveAccessOutcome& outcome) {
    // Enabled again whatever the outcome, so that the user can retry after cancelling or a
    // failure.
    grantButton_->setEnabled(true);
    // The drives opened now are described again, and their cards replaced.
    if (!outcome.granted.empty()) service_->refresh();
    if (elevated_ && elevated_()) {
        banner_->hide();
        return;
    }
    // The texts are set directly and not through updateBanner(), which would leave the waiting
    // message in place because the banner is already showing.
    banner_->show();
    switch (outcome.status) {
    case operations::DriveAccessStatus::Cancelled: bannerText_->setText(kCancelled); break;
    case operations::DriveAccessStatus::Failed:
        bannerText_->setText(
            QStringLiteral("Access to the drives was not granted: %1").arg(QString::fromStdString(outcome.message)));
        break;
    case operations::DriveAccessStatus::Granted:
        // With three drives asked for, two opened and one refused, this reads "Access was granted
        // to 2 of 3 drives. Not opened: " and then the refused path with its reason.
        if (!outcome.refused.empty())
            bannerText_->setText(QStringLiteral("Access was granted to %1 of %2 drives. Not opened: %3.")
                                     .arg(outcome.granted.size())
                                     .arg(asked_)
                                     .arg(refusedText(outcome.refused)));
        else bannerText_->setText(kAskForAccess);  // drives have come since the request
        break;
    }
}

void DashboardView::addCards(const std::vector<dal::DeviceRecord>& records) {
    // A drive listed again (the drives described anew) keeps its place in the column.
    for (const auto& record : records) addCard(record, true);
}

void DashboardView::addCard(const dal::DeviceRecord& record, bool keepPlace) {
    const auto old = cards_.find(record.info.physical_path);
    int at = cardsLayout_->count() - 1;  // before the stretch
    // The old card's place must be read before removeCard(), which takes it out of the layout and
    // invalidates the iterator.
    if (keepPlace && old != cards_.end()) at = cardsLayout_->indexOf(old->second);
    removeCard(record.info.physical_path);
    auto* card = new DeviceCardWidget(record, cardsHolder_);
    connect(card, &DeviceCardWidget::clicked, this, &DashboardView::onCardClicked);
    // The removal may have shortened the column, hence the min. With three cards and the stretch,
    // at is 3 for the end; if one of the three was replaced, three items remain and the new card
    // goes in at 2, just before the stretch. With keepPlace the middle card goes back in at 1.
    cardsLayout_->insertWidget(std::min(at, cardsLayout_->count() - 1), card);
    cards_[record.info.physical_path] = card;
}

void DashboardView::addImageCard(const dal::DeviceRecord& record, const QString& damage) {
    addCard(record);
    // Marked after addCard(), which removes a card of the same path and its entry in images_ with
    // it.
    images_.insert(record.info.physical_path);
    DeviceCardWidget* card = cards_.at(record.info.physical_path);
    card->makeRemovable();
    if (!damage.isEmpty()) card->showImageDamage(damage);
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
    // physicalPath is still read after the erase above, so a caller must not pass a reference to
    // the key inside cards_.
    images_.erase(physicalPath);
}

// Takes the record from the card now held for the path; a path without a card emits nothing.
void DashboardView::onCardClicked(const std::string& physicalPath) {
    const auto found = cards_.find(physicalPath);
    if (found != cards_.end()) emit deviceSelected(found->second->record());
}

}  // namespace tarnvik::desktop
