// A disk image served as a file whose reads fail with EIO in chosen areas: nbdkit's ddrescue
// filter reads a mapfile of the bad areas ("-") and nbdfuse makes the export a file, for the
// life of the object. Reads can be slowed to a rate (nbdkit's rate filter), and the server can be
// killed, after which every read of the file fails with ENOTCONN, as a source that disappears.
// Needs nbdkit, nbdfuse, fusermount3 and /dev/fuse; ready() tells whether the file is there.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

class NbdFailingFile {
public:
    struct Pace {
        std::string delay_read = "1ms";  // nbdkit's delay filter, per read
        std::string rate;                // nbdkit's rate filter in bits per second ("1M"); empty: none
    };
    // bad_map is a ddrescue mapfile; reads are slowed by 1 ms, as by a real drive.
    NbdFailingFile(const TempDir& dir, const std::filesystem::path& image, const std::filesystem::path& bad_map);
    NbdFailingFile(const TempDir& dir, const std::filesystem::path& image, const std::filesystem::path& bad_map,
                   const Pace& pace);
    ~NbdFailingFile();
    NbdFailingFile(const NbdFailingFile&) = delete;
    NbdFailingFile& operator=(const NbdFailingFile&) = delete;

    bool ready() const { return ready_; }
    std::filesystem::path file() const { return mount_ / "disk"; }
    // What nbdfuse said, for a skip message.
    std::string log() const;
    // Kills the nbdkit server and nbdfuse (SIGKILL, by their process ids): the file stays, its
    // reads fail with ENOTCONN, as those of a source that is gone.
    void kill_server();

private:
    std::filesystem::path pid_file_;
    std::filesystem::path mount_;
    std::filesystem::path log_;
    bool ready_ = false;
};

// Writes a ddrescue mapfile of a source of size bytes whose only bad area is
// [bad_offset, bad_offset + bad_length).
void write_bad_area_map(const std::filesystem::path& map, std::uint64_t size, std::uint64_t bad_offset,
                        std::uint64_t bad_length);

}  // namespace tarnvik::testkit
