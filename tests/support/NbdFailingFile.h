// A disk image served as a file whose reads fail with EIO in chosen areas: nbdkit's ddrescue
// filter reads a mapfile of the bad areas ("-") and nbdfuse makes the export a file, for the
// life of the object. Needs nbdkit, nbdfuse, fusermount3 and /dev/fuse; ready() tells whether
// the file is there.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

class NbdFailingFile {
public:
    // bad_map is a ddrescue mapfile; reads are slowed by read_delay_ms, as by a real drive (after
    // a failed read the kernel reads the file a page at a time, so a whole clone of a large image
    // then takes a request, and a delay, per 4 KiB).
    NbdFailingFile(const TempDir& dir, const std::filesystem::path& image, const std::filesystem::path& bad_map,
                   unsigned read_delay_ms = 1);
    ~NbdFailingFile();
    NbdFailingFile(const NbdFailingFile&) = delete;
    NbdFailingFile& operator=(const NbdFailingFile&) = delete;

    bool ready() const { return ready_; }
    std::filesystem::path file() const { return mount_ / "disk"; }
    // What nbdfuse said, for a skip message.
    std::string log() const;

private:
    std::filesystem::path mount_;
    std::filesystem::path log_;
    bool ready_ = false;
};

// Writes a ddrescue mapfile of a source of size bytes whose only bad area is
// [bad_offset, bad_offset + bad_length).
void write_bad_area_map(const std::filesystem::path& map, std::uint64_t size, std::uint64_t bad_offset,
                        std::uint64_t bad_length);

}  // namespace tarnvik::testkit
