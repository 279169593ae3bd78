// The found-files list: its header row, the view over the rows, and the selection rules.
#include "desktop/views/FoundFilesListWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/views/FoundFileDelegate.h"
#include "desktop/views/FoundFilesModel.h"
#include "desktop/views/ThemeLooks.h"

namespace tarnvik::desktop {
namespace {

constexpr int kFadeFrameMs = 16;

}  // namespace

FoundFilesListWidget::FoundFilesListWidget(QWidget* parent) : QWidget(parent) {
    showCheckIndicators(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    countLabel_ = new QLabel(QStringLiteral("Found so far: 0"), this);
    header->addWidget(countLabel_);
    header->addStretch(1);
    selectAllBox_ = new QCheckBox(QStringLiteral("Select all"), this);
    header->addWidget(selectAllBox_);
    recoverSelectedButton_ = new QPushButton(QStringLiteral("Recover Selected"), this);
    markPrimary(recoverSelectedButton_);
    recoverSelectedButton_->setEnabled(false);
    header->addWidget(recoverSelectedButton_);
    layout->addLayout(header);

    model_ = new FoundFilesModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(model_);
    sorted_->setSortRole(FoundFilesModel::SortRole);
    view_ = new QTreeView(this);
    view_->setModel(sorted_);
    view_->setItemDelegateForColumn(FoundFilesModel::FileColumn, new FoundFileDelegate(view_));
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setSortingEnabled(true);
    view_->sortByColumn(FoundFilesModel::FileColumn, Qt::AscendingOrder);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(FoundFilesModel::FileColumn, QHeaderView::Stretch);
    view_->header()->setSectionResizeMode(FoundFilesModel::ModifiedColumn, QHeaderView::ResizeToContents);
    // The theme gives its list look to QListWidget; this view shows it too.
    view_->setStyleSheet(QStringLiteral(
        "QTreeView { background-color: #1E293B; border: 1px solid #334155; border-radius: 8px; padding: 2px; }"
        "QTreeView::item { border-bottom: 1px solid #334155; padding: 2px; }"));
    layout->addWidget(view_, 1);

    fadeTimer_ = new QTimer(this);
    fadeTimer_->setInterval(kFadeFrameMs);
    connect(fadeTimer_, &QTimer::timeout, this, [this] {
        view_->viewport()->update();
        if (!model_->fading()) fadeTimer_->stop();
    });

    connect(selectAllBox_, &QCheckBox::toggled, this, &FoundFilesListWidget::onSelectAllToggled);
    connect(recoverSelectedButton_, &QPushButton::clicked, this, &FoundFilesListWidget::onRecoverSelectedClicked);
    connect(model_, &FoundFilesModel::checkedCountChanged, this,
            [this](int count) { recoverSelectedButton_->setEnabled(count > 0); });
    // A double click, or Enter on the current row.
    connect(view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        emit previewRequested(index.data(FoundFilesModel::FileRole).value<scan::CarvedFile>());
    });
}

void FoundFilesListWidget::addFile(scan::CarvedFile file) {
    model_->addFile(file);
    ++foundCount_;
    countLabel_->setText(QStringLiteral("Found so far: %1").arg(foundCount_));
    if (!fadeTimer_->isActive()) fadeTimer_->start();
}

void FoundFilesListWidget::clear() {
    model_->clear();
    foundCount_ = 0;
    countLabel_->setText(QStringLiteral("Found so far: 0"));
    const QSignalBlocker quiet(selectAllBox_);
    selectAllBox_->setChecked(false);
    recoverSelectedButton_->setEnabled(false);
}

void FoundFilesListWidget::setFileProgress(qulonglong offset, int percent) { model_->setProgress(offset, percent); }

void FoundFilesListWidget::setFileRecovered(qulonglong offset, const recover::RecoverResult& result) {
    model_->setOutcome(offset, result);
}

void FoundFilesListWidget::onSelectAllToggled(bool checked) {
    model_->setAllChecked(checked);
    recoverSelectedButton_->setEnabled(checked && model_->keyedCount() > 0);
}

void FoundFilesListWidget::onRecoverSelectedClicked() {
    const QList<scan::CarvedFile> files = model_->checkedFiles();
    if (!files.isEmpty()) emit recoverSelectedRequested(files);
}

}  // namespace tarnvik::desktop
