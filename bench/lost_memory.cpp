// The memory of the lost-volume search on a terabyte: a sparse source of 1 TiB that holds, and
// holds nothing else but, the file table of a lost NTFS volume of 2 million records (2,000
// folders of 999 files, each file with a data run), made up record by record as it is read. The
// quick scan with the search sweeps it, rebuilds the volume and makes every entry, a batch at a
// time, as quick --search --json writes them; the peak resident set is printed with the counts.
//   lost_memory [--size BYTES] [--records N]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "operations/SearchedQuickScan.h"
#include "records/IBlockSource.h"

using namespace tarnvik;

namespace {

constexpr std::uint64_t kRecord = 1024;
constexpr std::uint64_t kTableAt = 1ull << 30;  // the file table's start on the source
constexpr std::uint32_t kFirst = 16;
constexpr std::uint32_t kFolders = 2000;

void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Record n as NTFS writes one: a file-name attribute naming it in its folder, and for files an
// unnamed data attribute of two clusters; the update sequence applied.
void make_record(std::uint32_t n, std::uint8_t* r) {
    std::memset(r, 0, kRecord);
    std::memcpy(r, "FILE", 4);
    put16(r + 0x04, 0x30);  // update sequence: at 0x30, 3 entries
    put16(r + 0x06, 3);
    put16(r + 0x10, 1);     // sequence number
    put16(r + 0x12, 1);     // links
    put16(r + 0x14, 0x38);  // first attribute
    const bool folder = n < kFirst + kFolders;
    put16(r + 0x16, folder ? 3 : 1);
    put32(r + 0x1C, kRecord);
    put32(r + 0x2C, n);
    std::size_t d = 0x38;
    // File name: resident, value at 0x18 of the attribute.
    char name[32];
    const int units = folder ? std::snprintf(name, sizeof name, "folder %u", n)
                             : std::snprintf(name, sizeof name, "file %u.dat", n);
    const std::uint32_t value = 0x42 + 2 * static_cast<std::uint32_t>(units);
    const std::uint32_t length = (0x18 + value + 7) & ~7u;
    put32(r + d, 0x30);
    put32(r + d + 4, length);
    put32(r + d + 0x10, value);
    put16(r + d + 0x14, 0x18);
    std::uint8_t* v = r + d + 0x18;
    put64(v, folder ? 5 : kFirst + (n - kFirst) % kFolders);  // parent folder
    v[0x40] = static_cast<std::uint8_t>(units);
    v[0x41] = 1;  // Win32 name
    for (int i = 0; i < units; ++i) v[0x42 + 2 * i] = static_cast<std::uint8_t>(name[i]);
    d += length;
    if (!folder) {
        // Data: non-resident, two clusters at 100000 + 2n, runlist "31 02 <3-byte LCN>".
        put32(r + d, 0x80);
        put32(r + d + 4, 0x48);
        r[d + 8] = 1;
        put64(r + d + 0x18, 1);  // last VCN
        put16(r + d + 0x20, 0x40);
        put64(r + d + 0x28, 8192);
        put64(r + d + 0x30, 5000);
        put64(r + d + 0x38, 5000);
        const std::uint32_t lcn = 100000 + 2 * n;
        std::uint8_t* run = r + d + 0x40;
        run[0] = 0x31;
        run[1] = 2;
        run[2] = static_cast<std::uint8_t>(lcn);
        run[3] = static_cast<std::uint8_t>(lcn >> 8);
        run[4] = static_cast<std::uint8_t>(lcn >> 16);
        d += 0x48;
    }
    put32(r + d, 0xFFFFFFFF);
    put32(r + 0x18, static_cast<std::uint32_t>(d + 8));
    // The update sequence: the last two bytes of each 512-byte stride saved, then marked.
    put16(r + 0x30, 0x0001);
    for (int s = 0; s < 2; ++s) {
        std::memcpy(r + 0x32 + 2 * s, r + 510 + 512 * s, 2);
        put16(r + 510 + 512 * s, 0x0001);
    }
}

class SparseTable final : public dal::IBlockSource {
public:
    SparseTable(std::uint64_t size, std::uint32_t records) : records_(records) {
        geometry_.size_bytes = size;
        geometry_.logical_sector_size = 512;
        geometry_.physical_sector_size = 512;
        geometry_.sector_count = size / 512;
    }
    const dal::DeviceGeometry& geometry() const override { return geometry_; }
    dal::ReadResult read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        dal::ReadResult result;
        if (offset >= geometry_.size_bytes) return result;
        const std::uint64_t n = std::min<std::uint64_t>(buffer.size(), geometry_.size_bytes - offset);
        std::memset(buffer.data(), 0, n);
        const std::uint64_t table_end = kTableAt + std::uint64_t{records_} * kRecord;
        std::uint8_t record[kRecord];
        for (std::uint64_t at = std::max(offset, kTableAt) / kRecord * kRecord; at < std::min(offset + n, table_end);
             at += kRecord) {
            if (at < kTableAt) continue;
            const auto number = static_cast<std::uint32_t>((at - kTableAt) / kRecord);
            if (number < kFirst) continue;
            make_record(number, record);
            const std::uint64_t from = std::max(at, offset), to = std::min(at + kRecord, offset + n);
            std::memcpy(buffer.data() + (from - offset), record + (from - at), to - from);
        }
        result.bytes_read = n;
        return result;
    }
    bool is_writable() const override { return false; }
    dal::DeviceHealth health() const override { return {}; }

private:
    std::uint32_t records_;
    dal::DeviceGeometry geometry_;
};

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t size = 1ull << 40;
    std::uint32_t records = 2'000'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0) size = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--records") == 0)
            records = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    operations::ScanSource source;
    source.drive = std::make_unique<SparseTable>(size, records);
    const auto start = std::chrono::steady_clock::now();
    const auto searched = operations::quick_scan_with_search(source, {}, true);
    std::size_t entries = 0;
    std::vector<scan::ScanEntry> batch;
    for (std::size_t k = 0; k < searched.rebuilt.size(); ++k)
        for (std::size_t from = 0; from < searched.rebuilt[k].size(); from += 4096) {
            batch.clear();
            searched.rebuilt_entries(k, from, 4096, batch);
            entries += batch.size();
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("source %llu bytes, records %u, rebuilt volumes %zu, entries %zu, peak %ld KiB, %.1f s\n",
                static_cast<unsigned long long>(size), records, searched.rebuilt.size(), entries, usage.ru_maxrss,
                seconds);
    return entries >= records - kFirst ? 0 : 1;
}
