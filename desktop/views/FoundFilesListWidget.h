// The list of carved files on the scan page: a row per file with a check box and its
// description, and the progress and outcome of its recovery, and the date its content gives;
// sortable by either, and shown by kind (Pictures, Documents, ...) in tabs that give each
// found kind's count and size. The widget only shows and collects; the page starts recoveries and
// reports back by the file's offset.
#pragma once

#include <array>
#include <cstdint>

#include <QList>
#include <QWidget>

#include "desktop/services/ServiceMetaTypes.h"

class QCheckBox;
class QLabel;
class QListView;
class QStackedWidget;
class QPushButton;
class QSortFilterProxyModel;
class QTabBar;
class QTreeView;
class QTimer;

namespace tarnvik::desktop {

class FoundFilesModel;
class ThumbnailCache;

class FoundFilesListWidget : public QWidget {
    Q_OBJECT
public:
    explicit FoundFilesListWidget(QWidget* parent = nullptr);

    FoundFilesModel* model() const { return model_; }
    // The rows as shown: sorted by the column the user chose (at first, the order found).
    QTreeView* view() const { return view_; }
    // "All" first, then one tab per kind (shown once a file of it is found); the rows shown are
    // the current tab's.
    QTabBar* kindTabs() const { return kindTabs_; }
    // The pictures as a grid of thumbnails from cache (not owned; it outlives this widget): shown
    // in place of the rows on the Pictures tab unless the user switches to the list there.
    void setThumbnailCache(ThumbnailCache* cache);
    QListView* grid() const { return grid_; }
    // Whether the grid is what the Pictures tab shows now.
    bool showingGrid() const;

public slots:
    void addFile(tarnvik::scan::CarvedFile file);
    void clear();
    void setFileProgress(qulonglong offset, int percent);
    void setFileRecovered(qulonglong offset, const tarnvik::recover::RecoverResult& result);

signals:
    // The user clicked the row of file, moved to it with the keys, or pressed Enter on it.
    void previewRequested(tarnvik::scan::CarvedFile file);
    // "Recover Selected" with at least one row checked: the checked files, in list order.
    void recoverSelectedRequested(QList<tarnvik::scan::CarvedFile> files);

private:
    void onSelectAllToggled(bool checked);
    void onRecoverSelectedClicked();
    void updateKindTabs();
    // The texts of the "All" tab and of this kind's, and whether the kind's is shown.
    void updateKindTab(int kind);
    void showRowsOrGrid();

    static constexpr int kKinds = 7;  // scan::FileKind's values

    QLabel* countLabel_ = nullptr;
    QCheckBox* selectAllBox_ = nullptr;
    QPushButton* recoverSelectedButton_ = nullptr;
    QTreeView* view_ = nullptr;
    FoundFilesModel* model_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QTabBar* kindTabs_ = nullptr;
    QPushButton* layoutButton_ = nullptr;  // "Show as List" / "Show as Thumbnails", on the Pictures tab
    QStackedWidget* views_ = nullptr;
    QListView* grid_ = nullptr;
    ThumbnailCache* thumbnails_ = nullptr;
    bool listChosen_ = false;  // the user switched the Pictures tab to the list
    QTimer* fadeTimer_ = nullptr;  // repaints while new rows fade in
    int foundCount_ = 0;
    std::uint64_t foundBytes_ = 0;
    std::array<int, kKinds> kindCounts_{};
    std::array<std::uint64_t, kKinds> kindBytes_{};
};

}  // namespace tarnvik::desktop
