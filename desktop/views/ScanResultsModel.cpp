/*
 * Turns the flat list of scan entries into a tree with check boxes for Qt's views. setResults
 * numbers the nodes in three runs, volumes first, then the entries in results order, then folders
 * known only from paths, and a model index carries its node number as internal id. nodes_,
 * children_ and checks_ all rest on that numbering, so it changes only inside a model reset. data
 * reads the node's run to choose what to show, while setCheckState spreads a check down,
 * recomputes the folders above and then the totals. Results are shared and const once loaded, so a
 * change of time zone swaps in a new copy.
 */
#include "desktop/views/ScanResultsModel.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include <QBrush>
#include <QColor>
#include <QFont>

#include "common/CapacityText.h"
#include "common/Utf8Text.h"
#include "desktop/views/TimesText.h"

namespace tarnvik::desktop {
namespace {

// The theme's warning colour: deleted entries stand out from the live ones.
const QColor kDeletedColour(0xF5, 0x9E, 0x0B);

// The partition is part of the key because the same path can exist on several volumes: "/DCIM" on
// partition 2 becomes "2|/DCIM". The number holds no '|', so two different pairs cannot give the
// same key.
std::string folderKey(int partitionIndex, const std::string& path) {
    std::string key = std::to_string(partitionIndex);
    key += '|';
    key += path;
    return key;
}

QString volumeTitle(const ScannedVolume& v) {
    const QString fs = v.fileSystem.empty() ? QStringLiteral("unknown file system")
                                            : QString::fromStdString(v.fileSystem);
    const QString size = QString::fromStdString(capacity_text(v.sizeBytes));
    // A negative index stands for the drive as a whole, not for an entry of the partition table.
    if (v.partitionIndex < 0) return QStringLiteral("Whole drive: %1, %2").arg(fs, size);
    return QStringLiteral("Partition #%1: %2, %3").arg(v.partitionIndex).arg(fs, size);
}

// "Lost NTFS volume at 168820736: found by file records"; "FAT32 volume at 1048576: 44.0 MB,
// found by backup boot sector, label CAMERA".
QString searchedVolumeTitle(const scan::ScanVolume& v) {
    QString title = QString::fromStdString(v.title);
    // The size is left out for a rebuilt volume and for a length of 0, and only the colon follows
    // the title.
    if (!v.rebuilt && v.length) title += QStringLiteral(": %1,").arg(QString::fromStdString(capacity_text(v.length)));
    else title += QLatin1Char(':');
    title += QStringLiteral(" found by %1").arg(QString::fromStdString(v.found_by));
    if (!v.label.empty()) title += QStringLiteral(", label %1").arg(QString::fromStdString(v.label));
    return title;
}

// Sizes as people read them; the exact count is the tool tip, and sorting uses it.
QString sizeText(std::uint64_t bytes) { return QString::fromStdString(capacity_text(bytes)); }
QString exactSizeText(std::uint64_t bytes) { return QStringLiteral("%1 bytes").arg(bytes); }

// Names and paths come from the disk: controls and bidirectional overrides are shown escaped,
// so that no name reorders the text around it ("gpj.exe" passing for "exe.jpg").
QString shownText(const std::string& text) { return QString::fromStdString(escaped_for_display(text, false)); }

QString recoverabilityText(const scan::ScanEntry& e) {
    switch (e.recoverability) {
    case scan::Recoverability::NotDeleted: return QStringLiteral("Intact");
    case scan::Recoverability::ClustersFree: return QStringLiteral("Good: clusters free");
    case scan::Recoverability::ClustersReused: return QStringLiteral("Poor: clusters reused");
    case scan::Recoverability::Damaged: return QStringLiteral("Damaged: part of its data is missing");
    case scan::Recoverability::CrossLinked: return QStringLiteral("Cross-linked: shares clusters with another file");
    case scan::Recoverability::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

}  // namespace

// Gives the number that groups entries under one volume node. An entry whose volume is out of
// range, or that has a partition index, is grouped by that index; otherwise a volume found by
// searching gets its position plus kSearchedVolumes. Position 2 thus gives kSearchedVolumes + 2,
// and setResults tells the two kinds apart by comparing with that constant.
int ScanResultsModel::volumeKey(const scan::ScanEntry& e, const scan::ScanResults& results) {
    if (e.volume < 0 || static_cast<std::size_t>(e.volume) >= results.volumes.size()) return e.partition_index;
    const auto& v = results.volumes[static_cast<std::size_t>(e.volume)];
    // The table's own volumes are its partitions (or the whole drive), as without a search.
    if (v.found_by == "partition table" || v.found_by == "whole source" || e.partition_index >= 0)
        return e.partition_index;
    return kSearchedVolumes + e.volume;
}

ScanResultsModel::ScanResultsModel(QObject* parent) : QAbstractItemModel(parent) {
    // results_ is never null, here or after setResults, so the other methods use it without a
    // test.
    results_ = std::make_shared<const scan::ScanResults>();
}

void ScanResultsModel::setRecoveryOutcome(std::size_t entryIndex, const QString& outcome,
                                          std::uint64_t unreadableBytes) {
    // An outcome for an index outside the current results is dropped. Outcomes are kept by entry
    // number and cleared by setResults, since the numbers mean other entries after that.
    if (entryIndex >= results_->entries.size()) return;
    const int entry = static_cast<int>(entryIndex);
    outcomes_[entry] = {outcome, unreadableBytes};
    // Entry nodes follow the volume nodes in results order.
    const int node = static_cast<int>(volumes_.size()) + entry;
    emit dataChanged(indexOfNode(node, StatusColumn), indexOfNode(node, RecoverabilityColumn));
}

void ScanResultsModel::setResults(scan::ScanResults results, std::vector<ScannedVolume> volumes) {
    setResults(std::make_shared<scan::ScanResults>(std::move(results)), std::move(volumes));
}

// Rebuilds the whole tree between beginResetModel and endResetModel, so every index handed out
// before is void afterwards. The times of the object passed in are converted in place, before it
// becomes const; a null pointer counts as empty results.
void ScanResultsModel::setResults(std::shared_ptr<scan::ScanResults> results, std::vector<ScannedVolume> volumes) {
    beginResetModel();
    outcomes_.clear();
    storedLocalTimes_.clear();
    if (!results) results = std::make_shared<scan::ScanResults>();
    for (std::size_t i = 0; i < results->entries.size(); ++i) {
        scan::FileTimes& times = results->entries[i].times;
        if (times.local == 0) continue;
        // The times are saved as stored before the conversion, so that setLocalTimeZone can start
        // again from them instead of converting a converted time.
        storedLocalTimes_.emplace_back(i, times);
        times.to_utc(zone_);
    }
    std::shared_ptr<const scan::ScanResults> shared = std::move(results);
    const auto& entries = shared->entries;

    // A volume node for every partition index the entries carry, described or not, and one for
    // each volume a search found or rebuilt, after them, under its own title.
    std::unordered_map<int, int> volumeNode;
    volumes_.clear();
    volumeTitles_.clear();
    const auto keyOf = [&](const scan::ScanEntry& e) { return volumeKey(e, *shared); };
    // A described volume no entry names (the whole drive beside what a search rebuilt) has no node,
    // unless nothing was found at all.
    std::unordered_set<int> named;
    // Suppose volumes -1 and 2 are described, and the entries name partition 2 and one searched
    // volume. Then -1 gets no node, partition 2 becomes node 0 and the searched volume node 1. A
    // second description of the same index is dropped by emplace.
    for (const auto& e : entries) named.insert(keyOf(e));
    for (auto& v : volumes)
        if ((entries.empty() || named.count(v.partitionIndex)) &&
            volumeNode.emplace(v.partitionIndex, static_cast<int>(volumes_.size())).second)
            volumes_.push_back(std::move(v));
    // After this loop every key the entries use is in volumeNode, which the at() lookups further
    // down depend on.
    for (const auto& e : entries) {
        const int key = keyOf(e);
        if (!volumeNode.emplace(key, static_cast<int>(volumes_.size())).second) continue;
        if (key < kSearchedVolumes) {
            volumes_.push_back({e.partition_index, {}, 0});
            continue;
        }
        const scan::ScanVolume& found = shared->volumes[static_cast<std::size_t>(e.volume)];
        // Entered before the push_back, while the size of volumes_ is still the number of the node
        // about to be added.
        volumeTitles_.emplace(static_cast<int>(volumes_.size()), searchedVolumeTitle(found));
        // The key is stored as the partition index, so data's sort value places searched volumes
        // after the partitions in ascending order.
        volumes_.push_back({key, found.file_system, found.length});
    }

    // Entry i is node first + i from here on; other methods compute the same offset from
    // volumes_.size().
    const int first = static_cast<int>(volumes_.size());
    nodes_.assign(volumes_.size() + entries.size(), Node{});
    std::unordered_map<std::string, int> folders;
    folders.reserve(entries.size() / 4 + 1);
    // All listed folders are registered before any parent is looked up, so an entry may come
    // before its folder in the results. When two folders share a path, the first one takes the
    // children.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        nodes_[first + i].entry = static_cast<int>(i);
        if (entries[i].directory && !entries[i].path.empty())
            folders.emplace(folderKey(keyOf(entries[i]), entries[i].path), first + static_cast<int>(i));
    }
    // Each entry hangs below the folder its path names. A folder that was not listed itself
    // ("/Orphaned" of NTFS, a system folder, a directory whose entry is gone) gets a node of
    // its own from the paths below it, so that what it held stays together under its name
    // instead of mixing with the volume's top folder. A root entry stays out.
    unlistedNames_.clear();
    // The node of the folder at path on the partition, made (with those above it) when missing.
    const auto folderNode = [&](int partition, std::string path) {
        std::vector<int> made;  // the nodes made, deepest first
        int parent = volumeNode.at(partition);
        while (!path.empty()) {
            const auto found = folders.find(folderKey(partition, path));
            if (found != folders.end()) {
                parent = found->second;
                break;
            }
            const int node = static_cast<int>(nodes_.size());
            const auto slash = path.rfind('/');
            nodes_.push_back(Node{});
            unlistedNames_.push_back(path.substr(slash == std::string::npos ? 0 : slash + 1));
            // Registered at once, so the next entry below the same path finds this node instead of
            // making a second one.
            folders.emplace(folderKey(partition, path), node);
            made.push_back(node);
            path = slash == std::string::npos ? std::string() : path.substr(0, slash);
        }
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            nodes_[*it].parent = parent;
            parent = *it;
        }
        return parent;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        // An entry without a path keeps no parent. It is then in no child list, indexOfNode gives
        // it an invalid index, and its check stays off.
        if (e.path.empty()) continue;
        const int key = keyOf(e);
        int parent = volumeNode.at(key);
        const auto slash = e.path.rfind('/');
        // A slash at position 0 means the entry lies directly in the volume: "/x.txt" goes below
        // the volume node, "/a/x.txt" below the folder "/a".
        if (slash != std::string::npos && slash > 0) {
            const int folder = folderNode(key, e.path.substr(0, slash));
            // A node that was its own parent would make the walk up in setCheckState endless.
            if (folder != first + static_cast<int>(i)) parent = folder;
        }
        nodes_[first + i].parent = parent;
    }
    // The child lists are packed into one array by counting first. If nodes 2 and 3 hang below 0,
    // and 4 below 2, the counts for nodes 0 to 4 are 2, 0, 1, 0, 0, firstChild becomes 0, 2, 2, 3,
    // 3 and children_ holds 2, 3, 4.
    std::vector<int> counts(nodes_.size(), 0);
    for (std::size_t n = first; n < nodes_.size(); ++n)
        if (nodes_[n].parent >= 0) ++counts[nodes_[n].parent];
    int next = 0;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        nodes_[n].firstChild = next;
        next += counts[n];
    }
    children_.assign(next, 0);
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const int parent = nodes_[n].parent;
        if (parent < 0 || static_cast<int>(n) < first) continue;
        Node& p = nodes_[parent];
        // childCount is the number of children placed so far, hence this node's row; children keep
        // node order.
        nodes_[n].row = p.childCount;
        children_[p.firstChild + p.childCount++] = static_cast<int>(n);
    }
    // A volume's row equals its node number, which index relies on for top-level rows.
    for (int v = 0; v < first; ++v) nodes_[v].row = v;

    checks_.assign(nodes_.size(), Qt::Unchecked);
    // Swapped in before endResetModel, because views read the model again as soon as the reset
    // ends.
    results_ = std::move(shared);
    checkedFiles_ = checkedBytes_ = 0;
    endResetModel();
    emit checksChanged();
}

// The zone is kept even when no stored time needs it, as the next setResults converts with it.
void ScanResultsModel::setLocalTimeZone(const LocalTimeZone& zone) {
    zone_ = zone;
    if (storedLocalTimes_.empty()) return;
    // A new copy: recoveries running keep the results they were given.
    auto placed = std::make_shared<scan::ScanResults>(*results_);
    // times is a copy, so the saved value stays as stored and the zone can be changed any number
    // of times.
    for (auto [i, times] : storedLocalTimes_) {
        times.to_utc(zone_);
        placed->entries[i].times = times;
    }
    // Nodes and rows stay the same, so indexes and checks remain valid. A layout change is
    // announced so that a sorting or filtering proxy works out its rows anew from the new times.
    emit layoutAboutToBeChanged();
    results_ = std::move(placed);
    emit layoutChanged();
}

int ScanResultsModel::nodeOf(const QModelIndex& index) const {
    // An index of the filter model gives -1 here; it has to go through mapToSource first.
    if (!index.isValid() || index.model() != this) return -1;
    return static_cast<int>(index.internalId());
}

QModelIndex ScanResultsModel::indexOfNode(int node, int column) const {
    if (node < 0 || node >= static_cast<int>(nodes_.size())) return {};
    const Node& n = nodes_[node];
    // Volumes have no parent either but do have a place in the tree, so only an entry without one
    // is refused.
    if (n.parent < 0 && n.entry >= 0) return {};
    return createIndex(n.row, column, static_cast<quintptr>(node));
}

// The pointer leads into the current results and must not be kept past setResults or
// setLocalTimeZone, which replace them. Volumes and unlisted folders give null.
const scan::ScanEntry* ScanResultsModel::entryAt(const QModelIndex& index) const {
    const int node = nodeOf(index);
    if (node < 0 || nodes_[node].entry < 0) return nullptr;
    return &results_->entries[nodes_[node].entry];
}

QModelIndex ScanResultsModel::indexOfEntry(std::size_t entryIndex) const {
    return indexOfNode(static_cast<int>(volumes_.size() + entryIndex));
}

QModelIndex ScanResultsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(volumes_.size())) return {};
        return createIndex(row, column, static_cast<quintptr>(row));
    }
    const int p = nodeOf(parent);
    if (p < 0 || row >= nodes_[p].childCount) return {};
    return createIndex(row, column, static_cast<quintptr>(children_[nodes_[p].firstChild + row]));
}

QModelIndex ScanResultsModel::parent(const QModelIndex& child) const {
    const int node = nodeOf(child);
    if (node < 0) return {};
    return indexOfNode(nodes_[node].parent);
}

int ScanResultsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(volumes_.size());
    // Only the first column has children, as Qt's tree views expect.
    if (parent.column() != 0) return 0;
    const int node = nodeOf(parent);
    return node < 0 ? 0 : nodes_[node].childCount;
}

int ScanResultsModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QVariant ScanResultsModel::data(const QModelIndex& index, int role) const {
    const int node = nodeOf(index);
    if (node < 0) return {};
    const Node& n = nodes_[node];
    if (role == Qt::CheckStateRole)
        return index.column() == NameColumn ? QVariant(static_cast<int>(checks_[node])) : QVariant();
    if (role == EntryIndexRole) return n.entry;

    // Tested before the volume case: these folders have no entry either, and their node numbers
    // would run past the end of volumes_.
    if (node >= firstUnlistedFolder()) {
        // A folder known only from the paths below it.
        const QString name = shownText(unlistedNames_[node - firstUnlistedFolder()]);
        switch (role) {
        case Qt::DisplayRole: return index.column() == NameColumn ? QVariant(name) : QVariant();
        case SortRole:
            if (index.column() == NameColumn) return name;
            // Size 0 is also what listed folders sort by, so both kinds of folder stay together in
            // that column.
            return index.column() == SizeColumn ? QVariant::fromValue<qulonglong>(0) : QVariant();
        case Qt::FontRole: {
            QFont font;
            font.setItalic(true);
            return font;
        }
        case Qt::ToolTipRole: return QStringLiteral("This folder is not listed on the volume; what it held is.");
        default: return {};
        }
    }
    if (n.entry < 0) {
        const ScannedVolume& v = volumes_[node];
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == NameColumn) {
                const auto titled = volumeTitles_.find(node);
                return titled != volumeTitles_.end() ? titled->second : volumeTitle(v);
            }
            // A rebuilt volume's size is not known.
            if (index.column() == SizeColumn) return v.sizeBytes ? QVariant(sizeText(v.sizeBytes)) : QVariant();
            return {};
        case Qt::ToolTipRole: return index.column() == SizeColumn ? QVariant(exactSizeText(v.sizeBytes)) : QVariant();
        case Qt::TextAlignmentRole:
            return index.column() == SizeColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        case SortRole:
            if (index.column() == SizeColumn) return QVariant::fromValue<qulonglong>(v.sizeBytes);
            return v.partitionIndex;  // volumes keep table order whatever the column
        case Qt::FontRole: {
            QFont font;
            font.setBold(true);
            return font;
        }
        default: return {};
        }
    }

    const scan::ScanEntry& e = results_->entries[n.entry];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return shownText(e.name);
        case SizeColumn: return e.directory ? QString() : sizeText(e.size);
        case StatusColumn: {
            const QString state = e.deleted ? QStringLiteral("Deleted") : QStringLiteral("Live");
            const auto outcome = outcomes_.find(n.entry);
            return outcome == outcomes_.end() ? state : state + QStringLiteral(" - ") + outcome->second.text;
        }
        case RecoverabilityColumn: {
            const auto outcome = outcomes_.find(n.entry);
            // Bytes that proved unreadable in a recovery replace the scan's estimate; an outcome
            // without them changes only the Status column.
            if (outcome != outcomes_.end() && outcome->second.unreadableBytes > 0)
                return QStringLiteral("Damaged: %1 bytes unreadable").arg(outcome->second.unreadableBytes);
            return recoverabilityText(e);
        }
        case ModifiedColumn:
            return e.times.modified.known() ? QString::fromStdString(minute_text(e.times.modified)) : QString();
        default: return {};
        }
    // Sorting compares raw values, not the texts shown: byte counts as numbers, times as ticks,
    // and names without the escapes.
    case SortRole:
        switch (index.column()) {
        case NameColumn: return QString::fromStdString(e.name);
        case SizeColumn: return QVariant::fromValue<qulonglong>(e.directory ? 0 : e.size);
        case StatusColumn: return e.deleted ? 1 : 0;
        case RecoverabilityColumn: return static_cast<int>(e.recoverability);
        case ModifiedColumn: return QVariant::fromValue<qulonglong>(e.times.modified.ticks());
        default: return {};
        }
    case Qt::ForegroundRole: return e.deleted ? QVariant(QBrush(kDeletedColour)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole:
        if (index.column() == SizeColumn) return e.directory ? QVariant() : QVariant(exactSizeText(e.size));
        if (index.column() == ModifiedColumn) return timesText(e.times);
        return shownText(e.path);
    default: return {};
    }
}

bool ScanResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || nodeOf(index) < 0) return false;
    setCheckState(index, static_cast<Qt::CheckState>(value.toInt()));
    return true;
}

Qt::ItemFlags ScanResultsModel::flags(const QModelIndex& index) const {
    if (nodeOf(index) < 0) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn) f |= Qt::ItemIsUserCheckable;
    // Lets views leave out the expander. Other columns get the flag on every row, since rowCount
    // is 0 for them.
    if (rowCount(index) == 0) f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant ScanResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == ModifiedColumn)
        return QStringLiteral("The time the file was last changed, in UTC");
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NameColumn: return QStringLiteral("Name");
    case SizeColumn: return QStringLiteral("Size");
    case StatusColumn: return QStringLiteral("Status");
    case RecoverabilityColumn: return QStringLiteral("Recoverability");
    case ModifiedColumn: return QStringLiteral("Modified");
    default: return {};
    }
}

// Needs a node with children: with none, all stays true and the result would be Checked. One
// checked and one unchecked child give PartiallyChecked, as does a single partly checked one.
Qt::CheckState ScanResultsModel::combinedChildState(int node) const {
    const Node& n = nodes_[node];
    bool any = false, all = true;
    for (int c = 0; c < n.childCount; ++c) {
        const auto s = static_cast<Qt::CheckState>(checks_[children_[n.firstChild + c]]);
        any = any || s != Qt::Unchecked;
        all = all && s == Qt::Checked;
    }
    return all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Works from the leaves up: only leaves take the state directly, and a folder's state follows from
// its children. If a filter hides one of three unchecked files, checking their folder checks two
// and leaves the folder partly checked.
void ScanResultsModel::applyCheck(int node, Qt::CheckState state, const EntryFilter& reaches, bool target) {
    const Node& n = nodes_[node];
    if (n.childCount == 0) {
        // A leaf the filter hides keeps its state; the row the user clicked always changes.
        if (target || !reaches || (n.entry >= 0 && reaches(indexOfNode(node)))) checks_[node] = state;
        return;
    }
    for (int c = 0; c < n.childCount; ++c) applyCheck(children_[n.firstChild + c], state, reaches, false);
    checks_[node] = combinedChildState(node);
    emit dataChanged(indexOfNode(children_[n.firstChild]), indexOfNode(children_[n.firstChild + n.childCount - 1]),
                     {Qt::CheckStateRole});
}

void ScanResultsModel::setCheckState(const QModelIndex& index, Qt::CheckState state, const EntryFilter& reaches) {
    int node = nodeOf(index);
    if (node < 0) return;
    // PartiallyChecked is only ever computed from children, so a request for it is taken as a full
    // check.
    if (state == Qt::PartiallyChecked) state = Qt::Checked;
    applyCheck(node, state, reaches, true);
    emit dataChanged(indexOfNode(node), indexOfNode(node), {Qt::CheckStateRole});
    // Nearest folder first, because each one is computed from the state of the level below.
    for (int up = nodes_[node].parent; up >= 0; up = nodes_[up].parent) {
        checks_[up] = combinedChildState(up);
        emit dataChanged(indexOfNode(up), indexOfNode(up), {Qt::CheckStateRole});
    }
    // The totals are brought up to date before the signal, so that its receivers read the new
    // ones.
    recount();
    emit checksChanged();
}

// The result runs parallel to the entries. A folder is marked only when everything below it is
// checked; a partly checked one is false while its checked files are true.
std::vector<bool> ScanResultsModel::checkedEntries() const {
    std::vector<bool> checked(results_->entries.size(), false);
    const std::size_t first = volumes_.size();
    for (std::size_t i = 0; i < checked.size(); ++i) checked[i] = checks_[first + i] == Qt::Checked;
    return checked;
}

// Counts afresh over all entries, as one check can change many. Folders add nothing: a checked
// folder with files of 100 and 50 bytes gives 2 files and 150 bytes.
void ScanResultsModel::recount() {
    checkedFiles_ = checkedBytes_ = 0;
    const std::size_t first = volumes_.size();
    for (std::size_t i = 0; i < results_->entries.size(); ++i) {
        const auto& e = results_->entries[i];
        if (e.directory || checks_[first + i] != Qt::Checked) continue;
        ++checkedFiles_;
        checkedBytes_ += e.size;
    }
}

}  // namespace tarnvik::desktop
