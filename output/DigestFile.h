// The digest file of a clone, kept beside its map: the SHA-256 of every 1 MiB block of the
// source as it was read into the image (bytes that could not be read as zeros), whatever run
// read it, so that the image can be verified block by block after any number of resumes, and
// a resume over an image that was changed in between is caught. It also records the source it
// belongs to, and holds a copy of the map, so that a map torn by a crash is not lost.
//
// Layout: a header (text lines, padded to whole 4 KiB: the magic line "TVDIGEST v1", the block
// size, the block count, the source, a CRC line), then per block a record of two 64-byte slots
// (generation, digest, CRC-32), then the map copy (a 64-byte head with its length, generation
// and CRC, then its text). Everything is written in place, in space reserved when the file is
// made, so that saves go on when the disk fills up.
//
// A save of generation G + 1 writes each changed block into the slot of its record that does
// not hold its current value, syncs, writes the map copy, syncs, and only then the map file.
// A load takes the newest whole map (the map file or the copy) and, per block, the slot with the
// highest generation not above that map's: a crash at any moment leaves digests that agree
// with the map that is loaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dal/SourceIdentity.h"
#include "os/OutputDirectory.h"
#include "os/Sha256.h"

namespace tarnvik::target {

inline constexpr std::uint64_t kDigestBlock = 1024 * 1024;

// The digest file that goes with a map: "x.map" -> "x.digests", any other name + ".digests".
std::string digest_file_name(const std::string& map_name);

enum class DigestLoad {
    Missing,
    Loaded,
    Damaged,    // not a digest file, or its header or map copy cannot be read
    OtherSize,  // made for a source of another size
};

class DigestFile {
public:
    // Makes a new digest file (replacing a stale one) for a source of size bytes, with its whole
    // space reserved. Null when it cannot be made; os_error says why.
    static std::unique_ptr<DigestFile> create(os::IOutputDirectory& folder, const std::string& name,
                                              const dal::SourceIdentity& source, std::uint64_t size,
                                              std::uint32_t& os_error);

    struct Opening {
        DigestLoad state = DigestLoad::Missing;
        std::unique_ptr<DigestFile> file;  // Loaded
        std::string detail;                // Damaged: what is wrong
    };
    // Opens the digest file of a resumed clone for reading and saving.
    static Opening open(os::IOutputDirectory& folder, const std::string& name, std::uint64_t size);

    const dal::SourceIdentity& source() const { return source_; }
    std::uint64_t blocks() const { return blocks_; }
    // The map copy, when it is whole: its generation and text.
    const std::optional<std::pair<std::uint64_t, std::string>>& map_copy() const { return map_copy_; }

    // The generation the digests are read at: that of the map the clone resumes from.
    void use_generation(std::uint64_t generation) { generation_ = generation; }
    std::uint64_t generation() const { return generation_; }

    // The digest of a block at the generation in use; none for a block nothing was read into
    // (it must hold zeros). nullopt as well when the record cannot be read.
    std::optional<os::Sha256Digest> digest(std::uint64_t block) const;
    // The digests of blocks [first, first + count), in one read.
    std::vector<std::optional<os::Sha256Digest>> digests(std::uint64_t first, std::uint64_t count) const;

    // Saves generation() + 1: the changed blocks, then the map copy, each synced. True when all
    // of it is on the disk; then generation() is the new one. os_error() says why not.
    bool save(const std::map<std::uint64_t, os::Sha256Digest>& changed, const std::string& map_text);
    std::uint32_t os_error() const { return os_error_; }

private:
    DigestFile(std::unique_ptr<os::IOutputFile> file, dal::SourceIdentity source, std::uint64_t blocks,
               std::uint64_t table_offset)
        : file_(std::move(file)), source_(std::move(source)), blocks_(blocks), table_offset_(table_offset) {}
    std::uint64_t copy_offset() const;
    bool read_map_copy();

    std::unique_ptr<os::IOutputFile> file_;
    dal::SourceIdentity source_;
    std::uint64_t blocks_;
    std::uint64_t table_offset_;
    std::uint64_t copy_capacity_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::pair<std::uint64_t, std::string>> map_copy_;
    std::uint32_t os_error_ = 0;
};

}  // namespace tarnvik::target
