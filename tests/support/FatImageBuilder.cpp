/*
 * Records folder and file operations as steps, then replays them on a newly formatted FAT volume
 * through mkfs.vfat and mtools. The recording calls touch no image: they append to steps_ and keep
 * live_files_ and live_dirs_ in line with what the volume should hold at the end. build() is const
 * and works from the options and steps alone, so one builder can produce several images. Each step
 * becomes one shell command, and the first failure ends the build with the image left as it was at
 * that point.
 */
#include "tests/support/FatImageBuilder.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "scan/FatBootSectorLayout.h"
#include "scan/Fat32FsInfoLayout.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {
namespace {

// Empty for a path in the root ("/A.TXT") or without a slash, which is what ends the recursion
// between make_parents and mkdir. "/A/B.TXT" gives "/A".
std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The folder itself matches, so remove_tree drops it along with its contents. The slash test keeps
// "/AB/X" from counting as below "/A".
bool has_prefix(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// Sets the FSInfo next-free hint to "unknown" so that the next allocation starts at cluster 2.
bool clear_free_cluster_hint(const std::filesystem::path& image, std::uint64_t volume_offset) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return false;
    namespace layout = scan::fat_boot;
    std::uint8_t boot[layout::size];
    f.seekg(static_cast<std::streamoff>(volume_offset));
    if (!f.read(reinterpret_cast<char*>(boot), sizeof boot)) return false;
    // Both fields are 16-bit little-endian: bytes 00 02 give 0 | (2 << 8) = 512.
    const std::uint64_t bytes_per_sector = boot[layout::bytes_per_sector] | (boot[layout::bytes_per_sector + 1] << 8);
    const std::uint64_t fsinfo_sector = boot[layout::fsinfo_sector] | (boot[layout::fsinfo_sector + 1] << 8);
    const std::uint64_t fsinfo = volume_offset + fsinfo_sector * bytes_per_sector;
    char signature[4];
    f.seekg(static_cast<std::streamoff>(fsinfo + scan::fat32_fsinfo::lead_signature));
    // Checking the signature before writing keeps a wrong sector number from overwriting other
    // data in the image.
    if (!f.read(signature, 4) || std::string(signature, 4) != "RRaA") return false;
    const char unknown[4] = {'\xff', '\xff', '\xff', '\xff'};
    // A file stream needs a seek between reading and writing, besides the move to the right field.
    f.seekp(static_cast<std::streamoff>(fsinfo + scan::fat32_fsinfo::next_free));
    // The stream closes on return, so the new hint is in the file before the caller starts mcopy.
    return static_cast<bool>(f.write(unknown, 4));
}

}  // namespace

// Recurses through mkdir, outermost folder first: writing "/A/B/C.TXT" on an empty builder records
// mkdir "/A", then "/A/B", then the file.
void FatImageBuilder::make_parents(const std::string& path) {
    const std::string parent = parent_of(path);
    if (parent.empty() || std::find(live_dirs_.begin(), live_dirs_.end(), parent) != live_dirs_.end()) return;
    mkdir(parent);
}

FatImageBuilder& FatImageBuilder::mkdir(const std::string& path) {
    // A folder that is still live adds no second step. After remove_tree it is no longer in the
    // list and can be made again.
    if (std::find(live_dirs_.begin(), live_dirs_.end(), path) != live_dirs_.end()) return *this;
    make_parents(path);
    steps_.push_back({Op::Mkdir, path, {}});
    live_dirs_.push_back(path);
    return *this;
}

FatImageBuilder& FatImageBuilder::write(const std::string& path, std::vector<std::uint8_t> bytes) {
    make_parents(path);
    // The copy must come before the move below, or live_files_ would receive an emptied vector.
    // Writing a path again replaces the contents here, while both writes stay in steps_.
    live_files_[path] = bytes;
    steps_.push_back({Op::Write, path, std::move(bytes)});
    return *this;
}

FatImageBuilder& FatImageBuilder::remove(const std::string& path) {
    steps_.push_back({Op::Remove, path, {}});
    live_files_.erase(path);
    return *this;
}

FatImageBuilder& FatImageBuilder::remove_tree(const std::string& path) {
    steps_.push_back({Op::RemoveTree, path, {}});
    std::erase_if(live_files_, [&](const auto& kv) { return has_prefix(kv.first, path); });
    std::erase_if(live_dirs_, [&](const std::string& d) { return has_prefix(d, path); });
    return *this;
}

bool FatImageBuilder::build(const std::filesystem::path& image_path) const {
    const auto& o = options_;
    // The zero test comes first because the remainder would otherwise divide by zero.
    if (o.sector_size == 0 || o.offset % o.sector_size != 0) {
        ADD_FAILURE() << "volume offset " << o.offset << " is not a multiple of the sector size";
        return false;
    }
    const std::uint64_t image_bytes = o.image_bytes ? o.image_bytes : o.offset + o.volume_bytes;
    if (image_bytes < o.offset + o.volume_bytes) {
        ADD_FAILURE() << "image of " << image_bytes << " bytes cannot hold the volume";
        return false;
    }
    const std::string image = shell_quote(image_path.string());
    // Removing the old file first makes truncate start from nothing, so the new image reads as
    // zeros with no bytes of an earlier one.
    if (!run_or_fail("rm -f " + image + " && truncate -s " + std::to_string(image_bytes) + " " + image)) return false;
    const std::string root_entries = o.root_entries ? " -r " + std::to_string(o.root_entries) : "";
    // The units differ: --offset counts sectors and the last argument counts 1024-byte blocks. A
    // 40 MiB volume at 1 MiB with 512-byte sectors gives 2048 and 40960.
    if (!run_or_fail("mkfs.vfat -F " + std::to_string(o.fat_bits) + root_entries + " -S " +
                     std::to_string(o.sector_size) + " -s " + std::to_string(o.sectors_per_cluster) + " --offset " +
                     std::to_string(o.offset / o.sector_size) + " " + image + " " +
                     std::to_string(o.volume_bytes / 1024) + " >/dev/null"))
        return false;

    TempDir scratch;
    // mtools takes the volume's position as a byte offset after "@@", unlike mkfs.vfat above.
    const std::string mtools_image = shell_quote(image_path.string() + "@@" + std::to_string(o.offset));
    // Names given in UTF-8 are converted to the volume's code page the same way whatever the
    // caller's locale.
    const std::string mtools = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 ";
    int n = 0;
    for (const auto& step : steps_) {
        const std::string target = shell_quote("::" + step.path);
        std::string command;
        switch (step.op) {
        case Op::Mkdir: command = "mmd -i " + mtools_image + " " + target; break;
        case Op::Write: {
            const auto local = scratch / ("file" + std::to_string(n++));
            write_file_bytes(local, step.bytes);
            // Repeated for every write, since an earlier mcopy may have stored a new hint.
            if (o.first_fit && o.fat_bits == 32 && !clear_free_cluster_hint(image_path, o.offset)) {
                ADD_FAILURE() << "cannot clear the free-cluster hint of " << image_path;
                return false;
            }
            command = "mcopy -o -i " + mtools_image + " " + shell_quote(local.string()) + " " + target;
            break;
        }
        case Op::Remove: command = "mdel -i " + mtools_image + " " + target; break;
        case Op::RemoveTree: command = "mdeltree -i " + mtools_image + " " + target; break;
        }
        if (!run_or_fail(mtools + command)) return false;
    }
    return true;
}

}  // namespace tarnvik::testkit
