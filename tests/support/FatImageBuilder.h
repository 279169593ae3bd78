// Builds real FAT12, FAT16 and FAT32 volumes for tests with mkfs.vfat and mtools: a list of
// steps (make a folder, write a file, delete a file or a whole folder) run in order on a fresh
// volume, which may sit at any sector-aligned byte offset inside a larger image file. Tests
// using it should start with TARNVIK_REQUIRE_TOOLS("mkfs.vfat", "mmd", "mcopy", "mdel", "mdeltree").
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarnvik::testkit {

struct FatVolumeOptions {
    // 12, 16 or 32 (mkfs.vfat -F). The cluster count makes the type, so the size must suit it:
    // FAT12 holds at most 4,084 clusters (2 MiB of 512-byte ones), FAT16 4,085 to 65,524, and
    // FAT32 needs at least 65,525, or mtools refuses the volume. 40 MiB of 512-byte clusters is
    // comfortably FAT32; 4096-byte sectors need about 300 MiB.
    unsigned fat_bits = 32;
    std::uint64_t volume_bytes = 40ULL << 20;
    std::uint32_t sector_size = 512;
    std::uint32_t sectors_per_cluster = 1;
    std::uint64_t offset = 0;       // byte offset of the volume in the image; a multiple of sector_size
    std::uint64_t image_bytes = 0;  // size of the image file; 0 means offset + volume_bytes
    // Clears the free-cluster hint before each write so mtools allocates first-fit from the
    // start of the volume: writes then fill the gaps that deletions left, fragmenting files.
    // (FAT32 only: on FAT12/16 mtools starts from the volume's start anyway.)
    bool first_fit = true;
    std::uint32_t root_entries = 0;  // FAT12/16's fixed root directory (mkfs.vfat -r); 0 leaves mkfs's default
};

class FatImageBuilder {
public:
    explicit FatImageBuilder(FatVolumeOptions options = {}) : options_(options) {}

    // Paths are absolute inside the volume ("/DIR/FILE.TXT"); missing parent folders are made
    // first. Names that fit 8.3 in upper case keep exactly that short name.
    FatImageBuilder& mkdir(const std::string& path);
    FatImageBuilder& write(const std::string& path, std::vector<std::uint8_t> bytes);
    FatImageBuilder& remove(const std::string& path);       // mdel
    FatImageBuilder& remove_tree(const std::string& path);  // mdeltree

    // Creates image_path (replacing it) and runs every step. On failure records a test
    // failure with the tool's output and returns false.
    bool build(const std::filesystem::path& image_path) const;

    const FatVolumeOptions& options() const { return options_; }
    // Files written and not deleted afterwards, by path, with their contents.
    const std::map<std::string, std::vector<std::uint8_t>>& live_files() const { return live_files_; }
    // Folders made and not deleted afterwards.
    const std::vector<std::string>& live_directories() const { return live_dirs_; }

private:
    enum class Op { Mkdir, Write, Remove, RemoveTree };
    struct Step {
        Op op;
        std::string path;
        std::vector<std::uint8_t> bytes;
    };
    void make_parents(const std::string& path);

    FatVolumeOptions options_;
    std::vector<Step> steps_;
    std::map<std::string, std::vector<std::uint8_t>> live_files_;
    std::vector<std::string> live_dirs_;
};

}  // namespace tarnvik::testkit
