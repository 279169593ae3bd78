// The list of carved files on the scan page: a row per file with a check box and its
// description, and the progress and outcome of its recovery, and the date its content gives;
// sortable by either. The widget only shows and
// collects; the page starts recoveries and reports back by the file's offset.
#pragma once

#include <QList>
#include <QWidget>

#include "desktop/services/ServiceMetaTypes.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;
class QTimer;

namespace tarnvik::desktop {

class FoundFilesModel;

class FoundFilesListWidget : public QWidget {
    Q_OBJECT
public:
    explicit FoundFilesListWidget(QWidget* parent = nullptr);

    FoundFilesModel* model() const { return model_; }
    // The rows as shown: sorted by the column the user chose (at first, the order found).
    QTreeView* view() const { return view_; }

public slots:
    void addFile(tarnvik::scan::CarvedFile file);
    void clear();
    void setFileProgress(qulonglong offset, int percent);
    void setFileRecovered(qulonglong offset, const tarnvik::recover::RecoverResult& result);

signals:
    // The user double-clicked the row of file, or pressed Enter on it.
    void previewRequested(tarnvik::scan::CarvedFile file);
    // "Recover Selected" with at least one row checked: the checked files, in list order.
    void recoverSelectedRequested(QList<tarnvik::scan::CarvedFile> files);

private:
    void onSelectAllToggled(bool checked);
    void onRecoverSelectedClicked();

    QLabel* countLabel_ = nullptr;
    QCheckBox* selectAllBox_ = nullptr;
    QPushButton* recoverSelectedButton_ = nullptr;
    QTreeView* view_ = nullptr;
    FoundFilesModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTimer* fadeTimer_ = nullptr;  // repaints while new rows fade in
    int foundCount_ = 0;
};

}  // namespace tarnvik::desktop
