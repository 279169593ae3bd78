// The results of a quick scan to browse and recover from: the tree of every volume scanned
// with a filter box, a range of modification dates, "Deleted only" and "Recoverable only", how
// times stored without a zone are read, check boxes on files and folders,
// the count of what is checked, and "Recover Selected…", which recovers the checked entries
// into a folder on another drive with their folders recreated, showing progress and a summary.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QWidget>

#include "desktop/services/ScannedVolume.h"
#include "desktop/services/SelectionRecoveryService.h"
#include "desktop/services/SourceProvider.h"
#include "desktop/views/SameDriveWarning.h"
#include "desktop/views/UserPrompts.h"
#include "scan/ScanEntry.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace tarnvik::desktop {

class ScanResultsFilterModel;
class ScanResultsModel;

class ScanResultsBrowser : public QWidget {
    Q_OBJECT
public:
    // source gives the block source the results were scanned from; physicalPath names that
    // drive or image, which the recovery folder must not lie on.
    ScanResultsBrowser(SourceProvider source, const QString& physicalPath, QWidget* parent = nullptr,
                       UserPrompts prompts = UserPrompts::platform(), OtherDriveCheck isOnOtherDrive = {});

    void setResults(scan::ScanResults results, std::vector<ScannedVolume> volumes = {});
    // The same over results taken over without a copy (as ScanResultsModel::setResults).
    void setResults(std::shared_ptr<scan::ScanResults> results, std::vector<ScannedVolume> volumes = {});

    ScanResultsModel* resultsModel() const { return model_; }
    ScanResultsFilterModel* filterModel() const { return filter_; }
    QTreeView* treeView() const { return tree_; }
    // The date filter: "Modified" turns it on, the two dates bound it (both days included, in UTC).
    QCheckBox* dateFilterBox() const { return dateBox_; }
    QDateEdit* fromDateEdit() const { return fromDate_; }
    QDateEdit* toDateEdit() const { return toDate_; }
    // How times stored without a zone (FAT's) are read; the choice is kept in the settings.
    QComboBox* localTimeZoneBox() const { return zoneBox_; }
    SelectionRecoveryService* recoveryService() const { return recovery_.get(); }

    // The recovery of the checked entries, as "Recover Selected…" starts it.
    void recoverSelected();

signals:
    // The current row changed to a file: what a preview shows.
    void selectedEntryChanged(tarnvik::scan::ScanEntry entry);
    // A recovery ended; the summary line shows it, and the rows of the entries that did not come
    // back whole say so.
    void recoveryFinished(tarnvik::desktop::SelectionRecoverySummary summary);

private:
    void updateCount();
    void updateDateFilter();
    void onLocalTimeZoneChosen();
    void onCurrentChanged();
    void onProgress(const SelectionRecoveryProgress& progress);
    void onFinished(const SelectionRecoverySummary& summary);

    SourceProvider source_;
    QString physicalPath_;
    UserPrompts prompts_;
    OtherDriveCheck isOnOtherDrive_;
    std::unique_ptr<SelectionRecoveryService> recovery_;
    ScanResultsModel* model_ = nullptr;
    ScanResultsFilterModel* filter_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QCheckBox* deletedOnlyBox_ = nullptr;
    QCheckBox* recoverableOnlyBox_ = nullptr;
    QCheckBox* dateBox_ = nullptr;
    QDateEdit* fromDate_ = nullptr;
    QDateEdit* toDate_ = nullptr;
    QComboBox* zoneBox_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QPushButton* recoverButton_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QWidget* summaryRow_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QString lastFolder_;
};

}  // namespace tarnvik::desktop
