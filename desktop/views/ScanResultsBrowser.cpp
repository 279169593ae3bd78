#include "desktop/views/ScanResultsBrowser.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/CapacityText.h"
#include "desktop/views/RecoveryFolderPrompt.h"
#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanResultsModel.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {
namespace {

constexpr int kProgressSteps = 1000;
constexpr const char* kZoneKey = "results/fatTimeZone";
const char* const kDateFormat = "yyyy-MM-dd";

// The first moment of a day in UTC.
FileTime dayStart(const QDate& day) {
    return FileTime::from_civil(CivilTime{day.year(), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day())});
}

LocalTimeZone zoneNamed(const QString& name) {
    return LocalTimeZone::parse(name.toStdString()).value_or(LocalTimeZone());
}

QDate dayOf(FileTime t) {
    const CivilTime c = t.civil();
    return QDate(c.year, static_cast<int>(c.month), static_cast<int>(c.day));
}

QString progressText(const SelectionRecoveryProgress& p) {
    const QString eta = p.etaValid ? QStringLiteral("%1s").arg(p.etaSeconds) : QStringLiteral("--");
    return QStringLiteral("%1 / %2 files - %3 / %4 bytes - %5 KB/s - ETA %6")
        .arg(p.filesDone)
        .arg(p.filesTotal)
        .arg(p.bytesDone)
        .arg(p.bytesTotal)
        .arg(p.bytesPerSecond / 1024.0, 0, 'f', 1)
        .arg(eta);
}

}  // namespace

ScanResultsBrowser::ScanResultsBrowser(SourceProvider source, const QString& physicalPath, QWidget* parent,
                                       UserPrompts prompts, OtherDriveCheck isOnOtherDrive)
    : QWidget(parent),
      source_(std::move(source)),
      physicalPath_(physicalPath),
      prompts_(std::move(prompts)),
      isOnOtherDrive_(isOnOtherDrive ? std::move(isOnOtherDrive) : OtherDriveCheck(desktop::isOnOtherDrive)),
      recovery_(std::make_unique<SelectionRecoveryService>()) {
    showCheckIndicators(this);
    model_ = new ScanResultsModel(this);
    filter_ = new ScanResultsFilterModel(this);
    filter_->setResultsModel(model_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* filterRow = new QHBoxLayout;
    filterEdit_ = new QLineEdit(this);
    filterEdit_->setObjectName(QStringLiteral("resultsFilter"));
    filterEdit_->setPlaceholderText(QStringLiteral("Filter by name, or a pattern such as *.jpg"));
    filterEdit_->setClearButtonEnabled(true);
    filterRow->addWidget(filterEdit_, 1);
    deletedOnlyBox_ = new QCheckBox(QStringLiteral("Deleted only"), this);
    filterRow->addWidget(deletedOnlyBox_);
    recoverableOnlyBox_ = new QCheckBox(QStringLiteral("Recoverable only"), this);
    filterRow->addWidget(recoverableOnlyBox_);
    layout->addLayout(filterRow);

    tree_ = new QTreeView(this);
    tree_->setModel(filter_);
    // Rows of one height let the view lay out a hundred thousand of them without asking each.
    tree_->setUniformRowHeights(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(ScanResultsModel::NameColumn, Qt::AscendingOrder);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(ScanResultsModel::NameColumn, QHeaderView::Stretch);
    for (int c = ScanResultsModel::SizeColumn; c < ScanResultsModel::ColumnCount; ++c)
        tree_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(tree_, 1);

    auto* countRow = new QHBoxLayout;
    countLabel_ = new QLabel(this);
    countLabel_->setProperty("muted", true);
    countRow->addWidget(countLabel_, 1);
    // Made after the count, which stays the first label of the browser.
    dateBox_ = new QCheckBox(QStringLiteral("Modified"), this);
    dateBox_->setToolTip(QStringLiteral("Only files last changed from the first day to the second, both included (UTC)"));
    filterRow->addWidget(dateBox_);
    for (QDateEdit** edit : {&fromDate_, &toDate_}) {
        *edit = new QDateEdit(QDate::currentDate(), this);
        (*edit)->setCalendarPopup(true);
        (*edit)->setDisplayFormat(QLatin1String(kDateFormat));
        (*edit)->setEnabled(false);
        if (edit == &toDate_) filterRow->addWidget(new QLabel(QStringLiteral("to"), this));
        filterRow->addWidget(*edit);
    }
    auto* zoneLabel = new QLabel(QStringLiteral("FAT times in"), this);
    zoneLabel->setProperty("muted", true);
    countRow->addWidget(zoneLabel);
    zoneBox_ = new QComboBox(this);
    zoneBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zoneBox_->setToolTip(QStringLiteral("FAT stores local time without a zone: the zone its writer's clock was set to"));
    zoneBox_->addItem(QStringLiteral("UTC"), QStringLiteral("UTC"));
    zoneBox_->addItem(QStringLiteral("This computer's time zone"), QStringLiteral("local"));
    const QString saved = QSettings().value(QLatin1String(kZoneKey), QStringLiteral("UTC")).toString();
    if (zoneBox_->findData(saved) < 0 && LocalTimeZone::parse(saved.toStdString()))
        zoneBox_->addItem(QStringLiteral("UTC%1").arg(saved), saved);  // an offset set by hand
    zoneBox_->setCurrentIndex(std::max(0, zoneBox_->findData(saved)));
    model_->setLocalTimeZone(zoneNamed(zoneBox_->currentData().toString()));
    countRow->addWidget(zoneBox_);
    recoverButton_ = new QPushButton(QStringLiteral("Recover Selected…"), this);
    markPrimary(recoverButton_);
    countRow->addWidget(recoverButton_);
    layout->addLayout(countRow);

    progressRow_ = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new QProgressBar(progressRow_);
    progressBar_->setRange(0, kProgressSteps);
    progressLayout->addWidget(progressBar_, 1);
    progressLabel_ = new QLabel(progressRow_);
    progressLabel_->setProperty("muted", true);
    progressLayout->addWidget(progressLabel_);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel Recovery"), progressRow_);
    progressLayout->addWidget(cancelButton_);
    progressRow_->hide();
    layout->addWidget(progressRow_);

    summaryRow_ = new QWidget(this);
    auto* summaryLayout = new QHBoxLayout(summaryRow_);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLabel_ = new QLabel(summaryRow_);
    summaryLabel_->setWordWrap(true);
    summaryLayout->addWidget(summaryLabel_, 1);
    openFolderButton_ = new QPushButton(QStringLiteral("Open Folder"), summaryRow_);
    summaryLayout->addWidget(openFolderButton_);
    summaryRow_->hide();
    layout->addWidget(summaryRow_);

    connect(filterEdit_, &QLineEdit::textChanged, filter_, &ScanResultsFilterModel::setNamePattern);
    connect(deletedOnlyBox_, &QCheckBox::toggled, filter_, &ScanResultsFilterModel::setDeletedOnly);
    connect(recoverableOnlyBox_, &QCheckBox::toggled, filter_, &ScanResultsFilterModel::setRecoverableOnly);
    connect(dateBox_, &QCheckBox::toggled, this, &ScanResultsBrowser::updateDateFilter);
    connect(fromDate_, &QDateEdit::dateChanged, this, &ScanResultsBrowser::updateDateFilter);
    connect(toDate_, &QDateEdit::dateChanged, this, &ScanResultsBrowser::updateDateFilter);
    connect(zoneBox_, &QComboBox::currentIndexChanged, this, &ScanResultsBrowser::onLocalTimeZoneChosen);
    connect(model_, &ScanResultsModel::checksChanged, this, &ScanResultsBrowser::updateCount);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &ScanResultsBrowser::onCurrentChanged);
    connect(recoverButton_, &QPushButton::clicked, this, &ScanResultsBrowser::recoverSelected);
    connect(cancelButton_, &QPushButton::clicked, recovery_.get(), &SelectionRecoveryService::cancel);
    connect(recovery_.get(), &SelectionRecoveryService::progressChanged, this, &ScanResultsBrowser::onProgress);
    connect(recovery_.get(), &SelectionRecoveryService::finished, this, &ScanResultsBrowser::onFinished);
    connect(openFolderButton_, &QPushButton::clicked, this, [this] {
        if (prompts_.openFolder && !lastFolder_.isEmpty()) prompts_.openFolder(lastFolder_);
    });
    updateCount();
}

void ScanResultsBrowser::setResults(scan::ScanResults results, std::vector<ScannedVolume> volumes) {
    setResults(std::make_shared<scan::ScanResults>(std::move(results)), std::move(volumes));
}

void ScanResultsBrowser::setResults(std::shared_ptr<scan::ScanResults> results, std::vector<ScannedVolume> volumes) {
    model_->setResults(std::move(results), std::move(volumes));
    // The date filter starts out spanning every file's modification, so turning it on hides none.
    FileTime first, last;
    for (const auto& e : model_->results()->entries) {
        const FileTime t = e.times.modified;
        if (e.directory || !t.known()) continue;
        if (!first.known() || t < first) first = t;
        if (t > last) last = t;
    }
    if (first.known()) {
        const QSignalBlocker quietFrom(fromDate_), quietTo(toDate_);
        fromDate_->setDate(dayOf(first));
        toDate_->setDate(dayOf(last));
    }
    updateDateFilter();
    // The volumes open, their contents folded: a tree of thousands of folders stays quick.
    for (int row = 0; row < filter_->rowCount(); ++row) tree_->expand(filter_->index(row, 0));
}

void ScanResultsBrowser::updateDateFilter() {
    fromDate_->setEnabled(dateBox_->isChecked());
    toDate_->setEnabled(dateBox_->isChecked());
    DateRange range;
    if (dateBox_->isChecked()) range = {dayStart(fromDate_->date()), dayStart(toDate_->date().addDays(1))};
    filter_->setModifiedRange(range);
}

void ScanResultsBrowser::onLocalTimeZoneChosen() {
    const QString name = zoneBox_->currentData().toString();
    QSettings().setValue(QLatin1String(kZoneKey), name);
    model_->setLocalTimeZone(zoneNamed(name));
    filter_->invalidate();  // times moved: what the range holds may have changed
}

void ScanResultsBrowser::updateCount() {
    const std::uint64_t files = model_->checkedFileCount();
    countLabel_->setText(QStringLiteral("%1 %2 selected (%3)")
                             .arg(files)
                             .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"))
                             .arg(QString::fromStdString(capacity_text(model_->checkedBytes()))));
    countLabel_->setToolTip(QStringLiteral("%1 bytes").arg(model_->checkedBytes()));
    const auto checked = model_->checkedEntries();
    const bool any = std::find(checked.begin(), checked.end(), true) != checked.end();
    recoverButton_->setEnabled(any && !recovery_->isRunning());
}

void ScanResultsBrowser::onCurrentChanged() {
    const scan::ScanEntry* e = model_->entryAt(filter_->mapToSource(tree_->currentIndex()));
    if (e && !e->directory) emit selectedEntryChanged(*e);
}

void ScanResultsBrowser::recoverSelected() {
    auto source = source_ ? source_() : nullptr;
    if (!source || recovery_->isRunning()) return;
    std::vector<bool> checked = model_->checkedEntries();
    const auto count = static_cast<std::uint64_t>(std::count(checked.begin(), checked.end(), true));
    if (count == 0) return;

    // Folders checked without files still count: they are recreated.
    const QString folder = askRecoveryFolder(prompts_, this, isOnOtherDrive_, physicalPath_, lastFolder_,
                                             static_cast<qsizetype>(model_->checkedFileCount()));
    if (folder.isEmpty()) return;
    lastFolder_ = folder;
    if (!recovery_->start(std::move(source), model_->results(), std::move(checked), folder, physicalPath_)) return;
    recoverButton_->setEnabled(false);
    summaryRow_->hide();
    progressBar_->setValue(0);
    progressLabel_->clear();
    cancelButton_->setEnabled(true);
    progressRow_->show();
}

void ScanResultsBrowser::onProgress(const SelectionRecoveryProgress& progress) {
    const std::uint64_t done = progress.bytesTotal > 0 ? progress.bytesDone : progress.filesDone;
    const std::uint64_t total = progress.bytesTotal > 0 ? progress.bytesTotal : progress.filesTotal;
    progressBar_->setValue(total > 0 ? static_cast<int>(done * kProgressSteps / total) : 0);
    progressLabel_->setText(progressText(progress));
}

void ScanResultsBrowser::onFinished(const SelectionRecoverySummary& summary) {
    progressRow_->hide();
    updateCount();
    if (summary.outcome == SelectionRecoveryOutcome::FolderRefused) warnSameDrive(prompts_, this, OutputKind::Folder);
    for (const auto& e : summary.entries)
        model_->setRecoveryOutcome(e.entryIndex,
                                   QString::fromStdString(operations::entry_outcome_text(e.action, e.result)),
                                   e.action == operations::EntryAction::PartlyUnreadable ? e.result.unreadable_bytes
                                                                                         : 0);
    summaryLabel_->setText(selectionRecoverySummaryText(summary));
    summaryLabel_->setToolTip(summary.failures.join(QLatin1Char('\n')));
    const bool wrote = summary.outcome == SelectionRecoveryOutcome::Finished ||
                       summary.outcome == SelectionRecoveryOutcome::Cancelled;
    openFolderButton_->setVisible(wrote);
    summaryRow_->show();
    emit recoveryFinished(summary);
}

}  // namespace tarnvik::desktop
