// Walks an exFAT directory tree depth-first and turns every File entry set into a ScanEntry,
// entering deleted directories whose clusters still hold their entries.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "scan/ExfatVolume.h"
#include "scan/ScanEntry.h"

namespace tarnvik::scan {

class ExfatDirectoryWalker {
public:
    // Entries go to out; directory data that could not be read, and directories whose chains
    // run into unreadable FAT sectors, are counted in damage.
    ExfatDirectoryWalker(ExfatVolume& volume, std::vector<ScanEntry>& out, MetadataDamage& damage)
        : volume_(volume), out_(out), damage_(damage) {}

    // Walks the root directory and everything reachable below it. Depth has no bound: every
    // directory is walked once and every cluster read as directory data once, which ends
    // loops, and the walk keeps its own stack rather than the thread's.
    void walk_root();

    // The folder below which entry sets without a usable name are listed, at the path of the
    // directory they were found in and under a name made from their first cluster
    // ("/Orphaned/docs/Unnamed-<cluster>"), when they have data to recover.
    static constexpr const char* kOrphanFolder = "/Orphaned";

private:
    struct Found {
        ScanEntry entry;
        bool descend = false;
        bool descend_deleted = false;
        bool contiguous = false;
    };

    // A directory's clusters in order: counted from start, or its chain.
    struct Clusters {
        std::uint32_t start = 0;
        bool contiguous = false;
        std::vector<std::uint32_t> chain;
        std::uint64_t count = 0;
        std::uint32_t at(std::uint64_t i) const {
            return contiguous ? static_cast<std::uint32_t>(start + i) : chain[static_cast<std::size_t>(i)];
        }
    };

    // The entry sets of one directory, in order, without entering its subdirectories; nothing
    // when it was walked already. A deleted directory (deleted true) has no chain any more: it
    // is read contiguously from its start for its length, and only while each cluster is free
    // in the bitmap, reads whole and still holds directory entries. Everything found in it is
    // listed as deleted. A live directory's unreadable sectors read as zeros: they hold no set,
    // and the clusters after them are read as usual.
    std::vector<Found> read_directory(std::uint32_t start, bool contiguous, std::uint64_t length,
                                      const std::string& path, bool deleted);
    Clusters directory_clusters(std::uint32_t start, bool contiguous, std::uint64_t length, bool deleted);
    void take_sets(const std::vector<std::uint8_t>& run, std::size_t& pos, bool more_follow, const std::string& path,
                   bool deleted, std::vector<Found>& found);

    ExfatVolume& volume_;
    std::vector<ScanEntry>& out_;
    MetadataDamage& damage_;
    std::unordered_set<std::uint32_t> walked_starts_;
    // Every cluster is read as directory data at most once per parse, which bounds the whole
    // walk by the size of the volume whatever the entries claim.
    std::unordered_set<std::uint32_t> directory_clusters_read_;
    // The same for the deleted directories entered, and at most once more.
    std::unordered_set<std::uint32_t> deleted_starts_;
    std::unordered_set<std::uint32_t> deleted_clusters_read_;
};

}  // namespace tarnvik::scan
