// The entries of a quick scan as a tree for the results browser: one top-level node per volume
// scanned (its partition index, file system and size), below it the folders and files as their
// paths nest. The parent and child index arrays are built once when results are set, so that
// a view asks for rows of a hundred thousand entries without the model allocating per row.
// Check states live here too: checking a folder checks what is below it, and a folder shows
// whether all, some or none of what it holds is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractItemModel>

#include "common/LocalTimeZone.h"
#include "desktop/services/ScannedVolume.h"
#include "scan/ScanEntry.h"

namespace tarnvik::desktop {

class ScanResultsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, SizeColumn, StatusColumn, RecoverabilityColumn, ModifiedColumn, ColumnCount };
    enum Role {
        // int: the entry's index in the results; -1 for a volume or an unlisted folder
        EntryIndexRole = Qt::UserRole + 1,
        SortRole,  // what the column sorts by: names as text, sizes as numbers
    };
    // Whether the entry at a row of this model is among those a check reaches (the entries a
    // filter shows).
    using EntryFilter = std::function<bool(const QModelIndex& entry)>;

    explicit ScanResultsModel(QObject* parent = nullptr);

    // Replaces the tree; every check is cleared. Volumes name the top-level nodes; a partition
    // index that no volume describes gets a node of its own all the same. Times stored without
    // a zone are placed in UTC by the zone of setLocalTimeZone.
    void setResults(scan::ScanResults results, std::vector<ScannedVolume> volumes = {});
    // The same over results taken over as they are, without a copy: a scan's hundreds of
    // thousands of entries are held once. Their times stored without a zone are placed in UTC
    // in place; whoever else holds them sees them placed, and must not change them after.
    void setResults(std::shared_ptr<scan::ScanResults> results, std::vector<ScannedVolume> volumes = {});
    // Places the times stored without a zone (FAT's) anew, as zone reads them; the tree and its
    // checks stay. Recoveries started after it use the new times.
    void setLocalTimeZone(const LocalTimeZone& zone);
    const LocalTimeZone& localTimeZone() const { return zone_; }
    std::shared_ptr<const scan::ScanResults> results() const { return results_; }

    // The entry a row shows; null for a volume node, a folder that was not listed itself (made
    // from the paths below it) or an invalid index.
    const scan::ScanEntry* entryAt(const QModelIndex& index) const;
    QModelIndex indexOfEntry(std::size_t entryIndex) const;

    // After a recovery, for an entry that did not come back whole: its status column adds the
    // outcome ("Recovered with 4096 unreadable bytes"), and a file with unreadable bytes reads
    // as damaged in its recoverability column.
    void setRecoveryOutcome(std::size_t entryIndex, const QString& outcome, std::uint64_t unreadableBytes);

    // Sets index's check state and, for a folder or volume, that of every file and empty folder
    // below it that reaches passes (all of them without one); the folders above follow.
    void setCheckState(const QModelIndex& index, Qt::CheckState state, const EntryFilter& reaches = {});
    // By entry index: the checked files, and the folders checked as a whole.
    std::vector<bool> checkedEntries() const;
    std::uint64_t checkedFileCount() const { return checkedFiles_; }
    std::uint64_t checkedBytes() const { return checkedBytes_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The checks changed: the counts and checkedEntries() are new.
    void checksChanged();

private:
    struct Node {
        int parent = -1;  // -1: a volume node, or an entry left out of the tree (a root entry)
        int row = 0;
        int firstChild = 0;  // into children_
        int childCount = 0;
        int entry = -1;  // -1 for a volume node and for an unlisted folder
    };
    // Unlisted folders' nodes come after the entries' ones.
    int firstUnlistedFolder() const { return static_cast<int>(volumes_.size() + results_->entries.size()); }

    int nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(int node, int column = 0) const;
    Qt::CheckState combinedChildState(int node) const;
    void applyCheck(int node, Qt::CheckState state, const EntryFilter& reaches, bool target);
    void recount();

    std::shared_ptr<const scan::ScanResults> results_;
    std::vector<ScannedVolume> volumes_;  // one per volume node, in node order
    // The titles of the volume nodes a search found or rebuilt, by node.
    std::unordered_map<int, QString> volumeTitles_;
    // The volume nodes of a search's volumes are keyed from here on, after any partition's.
    static constexpr int kSearchedVolumes = 1 << 20;
    static int volumeKey(const scan::ScanEntry& e, const scan::ScanResults& results);
    std::vector<Node> nodes_;  // the volume nodes first, then one per entry in results order, then unlisted folders
    std::vector<std::string> unlistedNames_;  // the unlisted folders' names, in node order
    std::vector<int> children_;               // node ids, grouped by parent
    std::vector<std::uint8_t> checks_;        // Qt::CheckState per node
    struct Outcome {
        QString text;
        std::uint64_t unreadableBytes = 0;
    };
    std::unordered_map<int, Outcome> outcomes_;  // by entry index, since the last recovery
    std::uint64_t checkedFiles_ = 0;
    std::uint64_t checkedBytes_ = 0;
    LocalTimeZone zone_;
    // The times of the entries that hold local ones, as the volume stored them, by entry index:
    // what setLocalTimeZone places anew.
    std::vector<std::pair<std::size_t, scan::FileTimes>> storedLocalTimes_;
};

}  // namespace tarnvik::desktop
