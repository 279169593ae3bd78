// The disk of the lost-volume tests (tests/support/lost-disk.sh): an MBR disk with a FAT32, an
// NTFS and an exFAT volume filled through the real tools, the files as written kept beside it,
// and the damage people's disks suffer done to copies of it; and how much of those files a
// recovery gave back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace tarnvik::testkit {

class LostDisk {
public:
    // Why the disk cannot be made here ("" when it can): root, FUSE and the tools are needed.
    static std::string unavailable();

    // Makes the disk of size_mib MiB in dir. False (a test failure added) when a step failed.
    static bool make(const std::filesystem::path& dir, unsigned size_mib);
    // Copies the disk of from (with its layout) into to and damages the copy: "wipe-table",
    // "zero-boot", "quick-format" or "overwrite" (see the script).
    static bool damaged_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::string& how);

    // First sector and length in sectors of each volume by its name in the layout ("fat", ...).
    static std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> layout(const std::filesystem::path& dir);
};

struct RecoveryScore {
    std::size_t exact_path = 0;  // byte-exact at their own path
    std::size_t exact_name = 0;  // byte-exact under their own name, every folder but the top one kept
    std::size_t total = 0;
};

// written: the files as written; recovered: the folder a volume's tree was recovered into. A
// file in a folder may come back under a made-up name for its top folder (a formatted volume
// loses the root directory that named it); one in the root only under its own name.
RecoveryScore score_recovery(const std::filesystem::path& written, const std::filesystem::path& recovered);

}  // namespace tarnvik::testkit
