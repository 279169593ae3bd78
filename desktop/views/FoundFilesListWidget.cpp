// The found-files list: its header row, the view over the rows, and the selection rules.
#include "desktop/views/FoundFilesListWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/CapacityText.h"
#include "desktop/views/FoundFileDelegate.h"
#include "desktop/views/FoundFilesModel.h"
#include "desktop/views/ThumbnailCache.h"
#include "desktop/views/ThumbnailDelegate.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {
namespace {

constexpr int kFadeFrameMs = 16;

// The tabs' names, in scan::FileKind's order.
const char* const kKindTitles[] = {"Pictures", "Documents", "Audio", "Video", "Archives", "Programs", "Other"};

// The size is left out for an empty kind, so a tab reads "Audio (0)" rather than also naming a
// capacity of nothing.
QString countAndSize(const QString& title, int count, std::uint64_t bytes) {
    if (count == 0) return QStringLiteral("%1 (0)").arg(title);
    return QStringLiteral("%1 (%2, %3)").arg(title).arg(count).arg(QString::fromStdString(capacity_text(bytes)));
}

}  // namespace

// Both views are built on one proxy over one model, so the kind filter and the sort order chosen
// in the rows also hold in the grid. Check marks live in the model and are therefore untouched by
// filtering and sorting.
FoundFilesListWidget::FoundFilesListWidget(QWidget* parent) : QWidget(parent) {
    showCheckIndicators(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    countLabel_ = new QLabel(QStringLiteral("Found so far: 0"), this);
    header->addWidget(countLabel_);
    header->addStretch(1);
    layoutButton_ = new QPushButton(this);
    layoutButton_->setObjectName(QStringLiteral("layoutButton"));
    layoutButton_->hide();
    header->addWidget(layoutButton_);
    selectAllBox_ = new QCheckBox(QStringLiteral("Select all"), this);
    header->addWidget(selectAllBox_);
    recoverSelectedButton_ = new QPushButton(QStringLiteral("Recover Selected"), this);
    recoverSelectedButton_->setObjectName(QStringLiteral("recoverSelectedButton"));
    markPrimary(recoverSelectedButton_);
    recoverSelectedButton_->setEnabled(false);
    header->addWidget(recoverSelectedButton_);
    layout->addLayout(header);

    kindTabs_ = new QTabBar(this);
    kindTabs_->setExpanding(false);
    kindTabs_->setDrawBase(false);
    // The "All" tab is added without a text; updateKindTabs() at the end of the constructor fills
    // it in and hides the kinds that have no files yet.
    kindTabs_->addTab(QString());
    // The tabs must be added in the order of the kinds, because tab numbers are turned into kinds
    // by subtracting 1 throughout this class.
    for (const char* title : kKindTitles) kindTabs_->addTab(QString::fromLatin1(title));
    layout->addWidget(kindTabs_);

    model_ = new FoundFilesModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(FoundFilesModel::SortRole);
    // The filter compares the kind's number as text, not the description the row displays.
    sorted_->setFilterRole(FoundFilesModel::KindRole);
    sorted_->setFilterKeyColumn(FoundFilesModel::FileColumn);
    view_ = new QTreeView(this);
    view_->setModel(sorted_);
    view_->setItemDelegateForColumn(FoundFilesModel::FileColumn, new FoundFileDelegate(view_));
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    // The view may take one row's height for all of them, which spares it measuring each row of a
    // long list.
    view_->setUniformRowHeights(true);
    view_->setSortingEnabled(true);
    // For this column the model's sort value is the row number, so the list starts in the order
    // found.
    view_->sortByColumn(FoundFilesModel::FileColumn, Qt::AscendingOrder);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(FoundFilesModel::FileColumn, QHeaderView::Stretch);
    view_->header()->setSectionResizeMode(FoundFilesModel::ModifiedColumn, QHeaderView::ResizeToContents);
    // The theme gives its list look to QListWidget; this view shows it too.
    view_->setStyleSheet(QStringLiteral(
        "QTreeView { background-color: #1E293B; border: 1px solid #334155; border-radius: 8px; padding: 2px; }"
        "QTreeView::item { border-bottom: 1px solid #334155; padding: 2px; }"));
    grid_ = new QListView(this);
    grid_->setModel(sorted_);
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(4);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setStyleSheet(QStringLiteral("QListView { background-color: #0F172A; border: 1px solid #334155; "
                                        "border-radius: 8px; }"));
    views_ = new QStackedWidget(this);
    views_->addWidget(view_);
    views_->addWidget(grid_);
    layout->addWidget(views_, 1);

    fadeTimer_ = new QTimer(this);
    fadeTimer_->setInterval(kFadeFrameMs);
    // The model sends no change signal as opacity grows, so the rows are repainted on each tick.
    // The check comes after the update, so the last tick still schedules a repaint, by which time
    // the newest row is fully opaque.
    connect(fadeTimer_, &QTimer::timeout, this, [this] {
        view_->viewport()->update();
        if (!model_->fading()) fadeTimer_->stop();
    });

    connect(selectAllBox_, &QCheckBox::toggled, this, &FoundFilesListWidget::onSelectAllToggled);
    connect(recoverSelectedButton_, &QPushButton::clicked, this, &FoundFilesListWidget::onRecoverSelectedClicked);
    connect(model_, &FoundFilesModel::checkedCountChanged, this,
            [this](int count) { recoverSelectedButton_->setEnabled(count > 0); });
    // A click or the keys make a row current; Enter on it asks again.
    const auto preview = [this](const QModelIndex& index) {
        // The current index can become invalid, for instance when a filter leaves no rows. The
        // model answers FileRole for both columns, so a click on the date previews the file as
        // well.
        if (index.isValid()) emit previewRequested(index.data(FoundFilesModel::FileRole).value<scan::CarvedFile>());
    };
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, preview);
    connect(view_, &QTreeView::activated, this, preview);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, preview);
    connect(grid_, &QListView::activated, this, preview);
    // Tab 2, for example, filters with "^1$"; the anchors make the whole number match rather than
    // a digit within it.
    connect(kindTabs_, &QTabBar::currentChanged, this, [this](int tab) {
        // Tab 0 is every kind; tab k shows the kind k - 1.
        sorted_->setFilterRegularExpression(tab <= 0 ? QString() : QStringLiteral("^%1$").arg(tab - 1));
        // "Select all" speaks of the tab shown; what was checked elsewhere stays checked.
        const QSignalBlocker quiet(selectAllBox_);
        // If the signal were not blocked, clearing the box would run onSelectAllToggled(false) and
        // uncheck every selectable row of the tab just opened.
        selectAllBox_->setChecked(false);
        showRowsOrGrid();
    });
    connect(layoutButton_, &QPushButton::clicked, this, [this] {
        // The choice is kept when the user leaves the Pictures tab, so coming back shows the same
        // layout.
        listChosen_ = !listChosen_;
        showRowsOrGrid();
    });
    updateKindTabs();
}

// Until this is called the grid stays out of sight and the Pictures tab shows rows like the
// others.
void FoundFilesListWidget::setThumbnailCache(ThumbnailCache* cache) {
    thumbnails_ = cache;
    grid_->setItemDelegate(new ThumbnailDelegate(cache, grid_));
    // With the viewport as context, the connection ends when the viewport is destroyed, so a cache
    // that lives longer cannot call into a dead widget.
    connect(cache, &ThumbnailCache::thumbnailReady, grid_->viewport(), [this] { grid_->viewport()->update(); });
    // The Pictures tab may already be the current one, in which case the grid has to replace the
    // rows now.
    showRowsOrGrid();
}

bool FoundFilesListWidget::showingGrid() const { return views_->currentWidget() == grid_; }

// Has to run after each change to what it decides from: the cache, the current tab and
// listChosen_.
void FoundFilesListWidget::showRowsOrGrid() {
    constexpr int kPicturesTab = static_cast<int>(scan::FileKind::Picture) + 1;
    const bool pictures = thumbnails_ && kindTabs_->currentIndex() == kPicturesTab;
    if (pictures && !listChosen_) views_->setCurrentWidget(grid_);
    else views_->setCurrentWidget(view_);
    layoutButton_->setVisible(pictures);
    // The text names what a click will do, not the layout shown at the moment.
    layoutButton_->setText(listChosen_ ? QStringLiteral("Show as Thumbnails") : QStringLiteral("Show as List"));
}

void FoundFilesListWidget::updateKindTabs() {
    for (int k = 0; k < kKinds; ++k) updateKindTab(k);
}

// Reads the running totals, so they must be up to date before the call.
void FoundFilesListWidget::updateKindTab(int kind) {
    kindTabs_->setTabText(0, countAndSize(QStringLiteral("All"), foundCount_, foundBytes_));
    // A kind gets its tab once a file of it is found; the one shown keeps it.
    const int tab = kind + 1;
    const auto k = static_cast<std::size_t>(kind);
    kindTabs_->setTabText(tab, countAndSize(QString::fromLatin1(kKindTitles[kind]), kindCounts_[k], kindBytes_[k]));
    // The current tab stays visible even at zero, since hiding it would make the tab bar move to
    // another one. After clear() on the Video tab, the user still sees "Video (0)".
    kindTabs_->setTabVisible(tab, kindCounts_[k] > 0 || kindTabs_->currentIndex() == tab);
}

// Every file counts, even one whose offset was seen before: the model keeps both rows, so the
// totals agree with the rows listed.
void FoundFilesListWidget::addFile(scan::CarvedFile file) {
    model_->addFile(file);
    ++foundCount_;
    foundBytes_ += file.length;
    const auto kind = static_cast<std::size_t>(FoundFilesModel::kindOf(file));
    ++kindCounts_[kind];
    kindBytes_[kind] += file.length;
    updateKindTab(static_cast<int>(kind));  // the others' texts are as they were
    countLabel_->setText(QStringLiteral("Found so far: %1").arg(foundCount_));
    // A timer already running needs no restart, because fading() looks at the newest row and so
    // keeps it going.
    if (!fadeTimer_->isActive()) fadeTimer_->start();
}

// The current tab and the list or thumbnail choice survive; only files, totals and selection are
// reset.
void FoundFilesListWidget::clear() {
    model_->clear();
    foundCount_ = 0;
    foundBytes_ = 0;
    kindCounts_.fill(0);
    kindBytes_.fill(0);
    updateKindTabs();
    countLabel_->setText(QStringLiteral("Found so far: 0"));
    const QSignalBlocker quiet(selectAllBox_);
    selectAllBox_->setChecked(false);
    recoverSelectedButton_->setEnabled(false);
}

// The offset must be that of an added file; the model looks its row up by it and ignores an offset
// it does not hold.
void FoundFilesListWidget::setFileProgress(qulonglong offset, int percent) { model_->setProgress(offset, percent); }

void FoundFilesListWidget::setFileRecovered(qulonglong offset, const recover::RecoverResult& result) {
    model_->setOutcome(offset, result);
}

void FoundFilesListWidget::onSelectAllToggled(bool checked) {
    // The files of the tab shown.
    const int tab = kindTabs_->currentIndex();
    // Works on the model rather than on the proxy's visible rows, so the kind is passed along to
    // match the filter. Tab 0 passes no kind and reaches all kinds.
    model_->setAllChecked(checked, tab <= 0 ? std::nullopt : std::optional(static_cast<scan::FileKind>(tab - 1)));
    // The count spans all tabs: unticking the box on Documents leaves the button enabled while a
    // picture is still checked.
    recoverSelectedButton_->setEnabled(model_->checkedCount() > 0);
}

void FoundFilesListWidget::onRecoverSelectedClicked() {
    // Files checked on other tabs are included, not just those the current tab shows.
    const QList<scan::CarvedFile> files = model_->checkedFiles();
    if (!files.isEmpty()) emit recoverSelectedRequested(files);
}

}  // namespace tarnvik::desktop
