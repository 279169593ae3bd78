/*
 * Decides which rows of the results tree a view gets to see and in what order. The setters for the
 * conditions store their value and call refilter, which makes Qt put the rows to filterAcceptsRow
 * again. That method judges entries through passes, and setData hands the same test to the results
 * model, so what is shown and what a check reaches cannot drift apart.
 */
#include "desktop/views/ScanResultsFilterModel.h"

namespace tarnvik::desktop {

ScanResultsFilterModel::ScanResultsFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    // A folder stays when anything below it passes, so a match deep in a tree is reachable.
    setRecursiveFilteringEnabled(true);
    setSortRole(ScanResultsModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Rows stay where they are when the source reports changed data, such as a check or a recovery
    // outcome; refilter applies new conditions explicitly.
    setDynamicSortFilter(false);
}

void ScanResultsFilterModel::setResultsModel(ScanResultsModel* model) {
    // Set before the source model, because filterAcceptsRow accepts every row while results_ is
    // null.
    results_ = model;
    setSourceModel(model);
}

void ScanResultsFilterModel::setNamePattern(const QString& pattern) {
    const QString p = pattern.trimmed();
    // Both forms are cleared first, so at most one is in force; blank text leaves both empty,
    // which means no name condition.
    contains_.clear();
    glob_ = QRegularExpression();
    if (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')) || p.contains(QLatin1Char('[')))
        // Anchored: a glob names the whole name, as in a shell.
        glob_ = QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                   QRegularExpression::CaseInsensitiveOption);
    else contains_ = p;
    refilter();
}

void ScanResultsFilterModel::setDeletedOnly(bool on) {
    deletedOnly_ = on;
    refilter();
}

void ScanResultsFilterModel::setRecoverableOnly(bool on) {
    recoverableOnly_ = on;
    refilter();
}

void ScanResultsFilterModel::setModifiedRange(const DateRange& range) {
    if (range == modified_) return;
    modified_ = range;
    refilter();
}

bool ScanResultsFilterModel::isFiltering() const {
    // Every condition tested in passes has to appear here too. One left out would keep empty
    // volumes on show and let a check reach hidden entries.
    return deletedOnly_ || recoverableOnly_ || !contains_.isEmpty() || !glob_.pattern().isEmpty() ||
           modified_.bounded();
}

void ScanResultsFilterModel::refilter() { invalidateFilter(); }

bool ScanResultsFilterModel::nameMatches(const QString& name) const {
    if (!contains_.isEmpty() && !name.contains(contains_, Qt::CaseInsensitive)) return false;
    if (!glob_.pattern().isEmpty() && !glob_.match(name).hasMatch()) return false;
    return true;
}

bool ScanResultsFilterModel::passes(const QModelIndex& sourceIndex) const {
    const scan::ScanEntry* e = results_ ? results_->entryAt(sourceIndex) : nullptr;
    if (!e) return false;
    if (deletedOnly_ && !e->deleted) return false;
    if (recoverableOnly_ && e->recoverability != scan::Recoverability::NotDeleted &&
        e->recoverability != scan::Recoverability::ClustersFree)
        return false;
    // A folder fails any bounded range for itself, whatever its own time; recursive filtering
    // still shows it above a file that passes.
    if (modified_.bounded() && (e->directory || !modified_.contains(e->times.modified))) return false;
    if (contains_.isEmpty() && glob_.pattern().isEmpty()) return true;
    // The entry's own name, then its folders' up to the volume (whose title is no name).
    for (QModelIndex at = sourceIndex; at.isValid() && at.parent().isValid(); at = at.parent())
        if (nameMatches(at.data(Qt::DisplayRole).toString())) return true;
    return false;
}

bool ScanResultsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!results_) return true;
    const QModelIndex index = results_->index(sourceRow, 0, sourceParent);
    // A volume or a folder made from paths shows with everything, and otherwise only for what
    // passes below it.
    if (!results_->entryAt(index)) return !isFiltering();
    return passes(index);
}

bool ScanResultsFilterModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !results_) return QSortFilterProxyModel::setData(index, value, role);
    const QModelIndex source = mapToSource(index);
    if (!source.isValid()) return false;
    ScanResultsModel::EntryFilter reaches;
    // With no filter on, reaches stays empty and the results model checks everything below the
    // row.
    if (isFiltering()) reaches = [this](const QModelIndex& entry) { return passes(entry); };
    results_->setCheckState(source, static_cast<Qt::CheckState>(value.toInt()), reaches);
    return true;
}

}  // namespace tarnvik::desktop
