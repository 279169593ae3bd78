// Rows of carved files and the state of their recoveries.
#include "desktop/views/FoundFilesModel.h"

#include <algorithm>

#include <QColor>

#include "operations/Verdict.h"

namespace tarnvik::desktop {
namespace {

const QColor kSuccessColor(0x10, 0xB9, 0x81);
const QColor kWarningColor(0xF5, 0x9E, 0x0B);
const QColor kFailureColor(0xEF, 0x44, 0x44);

}  // namespace

// Started once and never restarted, so the addedAtMs of all rows are measured on the same clock.
FoundFilesModel::FoundFilesModel(QObject* parent) : QAbstractTableModel(parent) { clock_.start(); }

int FoundFilesModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of this flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FoundFilesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant FoundFilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::ToolTipRole && section == ModifiedColumn)
        return QStringLiteral("The date the file's content gives for itself, in UTC");
    if (role != Qt::DisplayRole) return {};
    return section == FileColumn ? QStringLiteral("File") : QStringLiteral("Modified");
}

// The roles that describe the file itself are answered before the columns part, so they give the
// same file and kind from either column; the remaining roles belong mainly to the File column.
QVariant FoundFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == SortRole)
        return index.column() == ModifiedColumn ? row.file.content_date.ticks() : static_cast<qulonglong>(index.row());
    if (role == FileRole) return QVariant::fromValue(row.file);
    if (role == KindRole) return static_cast<int>(kindOf(row.file));
    if (index.column() == ModifiedColumn) {
        const FileTime date = row.file.content_date;
        if (role == Qt::DisplayRole) return date.known() ? QString::fromStdString(minute_text(date)) : QString();
        if (role == Qt::ToolTipRole && date.known())
            return QStringLiteral("Content date %1 UTC").arg(QString::fromStdString(second_text(date)));
        // Everything else is empty here, including the check state, so the date column gets no
        // check box of its own.
        if (role != OpacityRole) return {};  // the column fades in with its row
    }
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1 - %2 bytes at offset %3")
            .arg(QString::fromStdString(row.file.type))
            .arg(row.file.length)
            .arg(row.file.offset);
    case Qt::CheckStateRole: return row.checked ? Qt::Checked : Qt::Unchecked;
    case ProgressRole: return row.progress;
    case StatusRole: return row.status;
    case StatusColorRole: return row.statusColor;
    // Computed afresh on each request: 50 ms after the row was added it is 0.25, and from 200 ms
    // on it stays at 1.
    case OpacityRole: return std::min(1.0, static_cast<double>(clock_.elapsed() - row.addedAtMs) / kFadeInMs);
    default: return {};
    }
}

bool FoundFilesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != FileColumn || index.row() >= rowCount())
        return false;
    Row& row = rows_[static_cast<std::size_t>(index.row())];
    const bool checked = value.toInt() == Qt::Checked;
    // Setting the state a row already has succeeds without any signal.
    if (row.checked == checked) return true;
    row.checked = checked;
    changed(index.row());
    // A row that has lost its offset to a later file can still be ticked, but it is not part of
    // the count, so the count is not announced.
    if (isKeyed(index.row())) emit checkedCountChanged(checkedCount());
    return true;
}

Qt::ItemFlags FoundFilesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return index.column() == FileColumn ? flags | Qt::ItemIsUserCheckable : flags;
}

void FoundFilesModel::addFile(const scan::CarvedFile& file) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    Row added;
    added.file = file;
    added.addedAtMs = clock_.elapsed();
    rows_.push_back(std::move(added));
    const auto previous = keyed_.find(file.offset);
    // Must be read before the insert below overwrites the key. Say row 0 at offset 4096 is checked
    // and row 3 arrives with the same offset: the key now leads to row 3, which is unchecked, and
    // the checked count drops from 1 to 0.
    const bool wasChecked = previous != keyed_.end() && rows_[static_cast<std::size_t>(*previous)].checked;
    keyed_.insert(file.offset, row);
    endInsertRows();
    // Sent only after endInsertRows(), so that listeners find the model in a consistent state.
    if (wasChecked) emit checkedCountChanged(checkedCount());
}

void FoundFilesModel::clear() {
    beginResetModel();
    rows_.clear();
    keyed_.clear();
    endResetModel();
    emit checkedCountChanged(0);
}

// Clearing the status removes the outcome of an earlier recovery once a new one reports.
void FoundFilesModel::setProgress(std::uint64_t offset, int percent) {
    const auto it = keyed_.find(offset);
    if (it == keyed_.end()) return;
    Row& row = rows_[static_cast<std::size_t>(*it)];
    row.progress = percent;
    row.status.clear();
    changed(*it);
}

void FoundFilesModel::setOutcome(std::uint64_t offset, const recover::RecoverResult& result) {
    const auto it = keyed_.find(offset);
    if (it == keyed_.end()) return;
    Row& row = rows_[static_cast<std::size_t>(*it)];
    // Back to -1, or the delegate would go on drawing the bar instead of the outcome.
    row.progress = -1;
    const auto action = operations::entry_action(result, scan::Recoverability::Unknown);
    row.status = QString::fromStdString(operations::entry_outcome_text(action, result));
    // A file that was already there counts as whole only if the result's status is Success as
    // well.
    const bool whole = action == operations::EntryAction::Recovered ||
                       (action == operations::EntryAction::AlreadyThere &&
                        result.status() == safety::OperationStatus::Success);
    // What is not whole is amber if entry_written() holds for the action, and red otherwise.
    row.statusColor = whole                               ? kSuccessColor
                      : operations::entry_written(action) ? kWarningColor
                                                          : kFailureColor;
    changed(*it);
}

// Rows that have lost their offset are passed over because only keyed_ is walked. Each changed row
// is announced, but the count only once at the end, since every count walks all keyed rows.
void FoundFilesModel::setAllChecked(bool checked, std::optional<scan::FileKind> kind) {
    for (const int row : keyed_) {
        Row& r = rows_[static_cast<std::size_t>(row)];
        if (kind && kindOf(r.file) != *kind) continue;
        r.checked = checked;
        changed(row);
    }
    emit checkedCountChanged(checkedCount());
}

// Counted anew on each call, so there is no stored total that could drift from the rows.
int FoundFilesModel::checkedCount() const {
    return static_cast<int>(std::count_if(keyed_.begin(), keyed_.end(),
                                          [this](int row) { return rows_[static_cast<std::size_t>(row)].checked; }));
}

QList<scan::CarvedFile> FoundFilesModel::checkedFiles() const {
    QList<scan::CarvedFile> files;
    // Goes through rows_ rather than keyed_, because a QHash has no dependable order and the files
    // are wanted in the order found.
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].checked && isKeyed(static_cast<int>(row))) files.append(rows_[row].file);
    return files;
}

// Rows are only ever appended, so the last one is the newest and the only one that needs checking.
// At exactly 200 ms this turns false, just as the opacity reaches 1.
bool FoundFilesModel::fading() const { return !rows_.empty() && clock_.elapsed() - rows_.back().addedAtMs < kFadeInMs; }

scan::FileKind FoundFilesModel::kindOf(const scan::CarvedFile& file) {
    const auto* type = scan::file_type_named(file.type);
    return type ? type->kind : scan::FileKind::Other;
}

// True for the latest row at its offset, false for an earlier row whose key was taken over. The
// row number must be valid, as it is used unchecked.
bool FoundFilesModel::isKeyed(int row) const {
    const auto it = keyed_.find(rows_[static_cast<std::size_t>(row)].file.offset);
    return it != keyed_.end() && *it == row;
}

// Spans both columns and names no roles, so views treat all of the row's data as changed.
void FoundFilesModel::changed(int row) { emit dataChanged(index(row, FileColumn), index(row, ModifiedColumn)); }

}  // namespace tarnvik::desktop
