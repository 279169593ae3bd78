// Builds small NTFS images byte by byte for the rules real tools never produce: a boot sector,
// an MFT described by record 0, a volume bitmap in record 6 and hand-made records from 16 on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scan/MftRecordLayout.h"
#include "scan/NtfsAttributeLayout.h"
#include "scan/NtfsAttributeListLayout.h"
#include "scan/NtfsBootSectorLayout.h"
#include "scan/NtfsFileNameLayout.h"

namespace tarnvik::testkit {

// Lays out a minimal NTFS volume in memory: a geometry goes in, and the constructor sizes the
// image, then writes the boot sector, the cluster bitmap and the two records that locate the MFT
// and that bitmap. Tests then compose a file from the inside out: runlist() feeds non_resident(),
// attributes feed record(), and put_record() applies the fixups and copies the result into the
// image. The static makers return plain byte vectors that can be altered before the next step,
// while the methods that change the volume share one image buffer. Clusters are neither filled nor
// marked in the bitmap when a record names them, so a test does both itself.
struct NtfsImageGeometry {
    std::uint32_t bytes_per_sector = 512;
    std::uint8_t sectors_per_cluster = 1;   // the raw boot-sector byte (above 0x80: 2^(256-v))
    std::int8_t clusters_per_record = -10;  // the raw boot-sector byte
    // A minimum: the constructor raises it when the MFT, the bitmap and 16 spare clusters would
    // not fit.
    std::uint64_t clusters = 512;           // volume size in clusters
    // Fixes the size of the MFT: 64 records of 1024 bytes take 128 clusters of 512. Record 6 is
    // written in every image, so at least 7 are needed.
    std::uint32_t mft_records = 64;
};

class NtfsImageBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    using Geometry = NtfsImageGeometry;

    explicit NtfsImageBuilder(Geometry g = {}) : g_(g) {
        // A byte of 0xF8 gives 2^(256-248) = 256 sectors, or 128 KiB with 512-byte sectors; 0x80
        // and below are plain counts.
        const std::uint64_t spc = g.sectors_per_cluster > 0x80 ? (1ull << (256 - g.sectors_per_cluster))
                                                               : g.sectors_per_cluster;
        cluster_ = g.bytes_per_sector * spc;
        // A negative value is a power of two in bytes, so -10 gives 1024; a positive one counts
        // clusters.
        record_ = g.clusters_per_record < 0 ? (1u << -g.clusters_per_record)
                                            : static_cast<std::uint32_t>(g.clusters_per_record * cluster_);
        // The MFT starts at byte 8192, or at cluster 1 when clusters are larger than that, because
        // cluster 0 holds the boot sector.
        mft_cluster_ = std::max<std::uint64_t>(1, 8192 / cluster_);
        const std::uint64_t mft_clusters = (std::uint64_t{g.mft_records} * record_ + cluster_ - 1) / cluster_;
        // The volume always has room for its own structures and a few clusters of data.
        g.clusters = std::max<std::uint64_t>(g.clusters,
                                             mft_cluster_ + mft_clusters + 16 + (g.clusters / 8 + cluster_) / cluster_);
        g_ = g;
        image_.assign(g.clusters * cluster_, 0);
        namespace boot = scan::ntfs_boot;
        Bytes& b = image_;
        b[boot::jump] = 0xEB;
        b[boot::jump + 1] = 0x52;
        b[boot::jump + 2] = 0x90;
        std::memcpy(&b[boot::oem_id], "NTFS    ", 8);
        put16(b, boot::bytes_per_sector, static_cast<std::uint16_t>(g.bytes_per_sector));
        b[boot::sectors_per_cluster] = g.sectors_per_cluster;
        // One sector fewer than the image holds, since NTFS leaves the last sector, the place of
        // the backup boot sector, out of this count.
        put64(b, boot::total_sectors, g.clusters * cluster_ / g.bytes_per_sector - 1);
        put64(b, boot::mft_cluster, mft_cluster_);
        b[boot::clusters_per_record] = static_cast<std::uint8_t>(g.clusters_per_record);
        b[boot::signature] = boot::signature_first;
        b[boot::signature + 1] = boot::signature_second;
        bitmap_cluster_ = mft_cluster_ + mft_clusters;
        const std::uint64_t bitmap_clusters = (g.clusters / 8 + cluster_) / cluster_;
        data_cluster_ = bitmap_cluster_ + bitmap_clusters;
        // Needs bitmap_cluster_, which tells mark_used() where the bitmap lies. With the default
        // geometry the MFT takes clusters 16 to 143 and the bitmap 144, so 0 to 144 are marked and
        // data starts at 145.
        mark_used(0, data_cluster_);
        constexpr std::uint16_t in_use = scan::mft_record::flag_in_use;
        constexpr std::uint32_t data = scan::ntfs_attribute::type_data;
        put_record(0, record(in_use, {non_resident(data, runlist({{mft_clusters, std::int64_t(mft_cluster_)}}),
                                                   std::uint64_t{g.mft_records} * record_)}));
        put_record(6, record(in_use, {non_resident(data, runlist({{bitmap_clusters, std::int64_t(bitmap_cluster_)}}),
                                                   g.clusters / 8)}));
    }

    std::uint64_t cluster_size() const { return cluster_; }
    std::uint32_t record_size() const { return record_; }
    std::uint64_t mft_offset() const { return mft_cluster_ * cluster_; }
    std::uint64_t bitmap_cluster() const { return bitmap_cluster_; }
    // First cluster not used by the volume's own structures.
    std::uint64_t first_free_cluster() const { return data_cluster_; }
    Bytes& image() { return image_; }

    // Cluster c is bit c % 8 of byte c / 8, lowest bit first: cluster 145 is bit 1 of byte 18.
    // Passing used = false frees clusters again, as for a deleted file. The range has to stay
    // within the volume's clusters, as at() checks only against the end of the image.
    void mark_used(std::uint64_t first, std::uint64_t count, bool used = true) {
        for (std::uint64_t c = first; c < first + count; ++c) {
            std::uint8_t& byte = image_.at(bitmap_cluster_ * cluster_ + c / 8);
            byte = used ? (byte | (1u << (c % 8))) : (byte & ~(1u << (c % 8)));
        }
    }
    // The bytes may run on into the following clusters; a shorter block leaves the rest of its
    // cluster as it was.
    void write_cluster(std::uint64_t cluster, const Bytes& bytes) {
        check_inside(cluster * cluster_, bytes.size());
        std::memcpy(&image_[cluster * cluster_], bytes.data(), bytes.size());
    }

    // Attributes.
    // parent_sequence: the sequence number the reference expects of the parent record.
    static Bytes file_name(std::uint64_t parent, const std::u16string& name,
                           std::uint8_t name_space = scan::ntfs_file_name::win32, std::uint16_t parent_sequence = 1) {
        namespace fn = scan::ntfs_file_name;
        // Fields not set below, such as the times and sizes, stay zero.
        Bytes v(fn::name + 2 * name.size(), 0);
        put64(v, fn::parent, parent);
        // Must follow the 64-bit write of the parent, which covers the whole reference and would
        // clear the sequence in its top 16 bits.
        put16(v, fn::parent_sequence, parent_sequence);
        // Counts UTF-16 units, not characters, so an emoji counts as two; the field holds at most
        // 255.
        v[fn::name_length] = static_cast<std::uint8_t>(name.size());
        v[fn::name_space] = name_space;
        for (std::size_t i = 0; i < name.size(); ++i) put16(v, fn::name + 2 * i, name[i]);
        return resident(scan::ntfs_attribute::type_file_name, v);
    }
    static Bytes resident(std::uint32_t type, const Bytes& value, std::uint16_t flags = 0,
                          std::uint8_t name_length = 0) {
        namespace attr = scan::ntfs_attribute;
        namespace resident_attr = scan::ntfs_resident;
        // Room for the attribute's name is rounded up to 8 bytes: 3 units take 8 bytes, 5 take 16,
        // none take 0. Only the room is made; the name itself stays zero.
        const std::size_t value_offset = resident_attr::header_size + 8 * ((2u * name_length + 7) / 8);
        Bytes a(align8(value_offset + value.size()), 0);
        put32(a, attr::type, type);
        // The length includes the padding, because a reader steps to the next attribute by it; the
        // exact size of the value goes into value_length.
        put32(a, attr::length, static_cast<std::uint32_t>(a.size()));
        a[attr::name_length] = name_length;
        put16(a, attr::name_offset, resident_attr::header_size);
        put16(a, attr::flags, flags);
        put32(a, resident_attr::value_length, static_cast<std::uint32_t>(value.size()));
        put16(a, resident_attr::value_offset, static_cast<std::uint16_t>(value_offset));
        std::memcpy(&a[value_offset], value.data(), value.size());
        return a;
    }
    static Bytes non_resident(std::uint32_t type, const Bytes& runs, std::uint64_t data_size,
                              std::uint64_t lowest_vcn = 0, std::uint16_t flags = 0, std::uint8_t name_length = 0) {
        namespace attr = scan::ntfs_attribute;
        namespace non_resident_attr = scan::ntfs_non_resident;
        const std::size_t runs_offset = non_resident_attr::header_size + 8 * ((2u * name_length + 7) / 8);
        // The extra byte stays zero and ends the runlist, as runlist() writes no terminator of its
        // own.
        Bytes a(align8(runs_offset + runs.size() + 1), 0);
        put32(a, attr::type, type);
        put32(a, attr::length, static_cast<std::uint32_t>(a.size()));
        a[attr::non_resident] = 1;
        a[attr::name_length] = name_length;
        put16(a, attr::name_offset, non_resident_attr::header_size);
        put16(a, attr::flags, flags);
        put64(a, non_resident_attr::lowest_vcn, lowest_vcn);
        put16(a, non_resident_attr::runlist_offset, static_cast<std::uint16_t>(runs_offset));
        // All three sizes get the same value, so the whole stream counts as initialized; a test of
        // a shorter valid data length has to patch the returned bytes.
        put64(a, non_resident_attr::allocated_size, data_size);
        put64(a, non_resident_attr::data_size, data_size);
        put64(a, non_resident_attr::initialized_size, data_size);
        std::memcpy(&a[runs_offset], runs.data(), runs.size());
        return a;
    }
    // Runs of {length in clusters, absolute first cluster or nothing for a hole}.
    static Bytes runlist(const std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>>& runs) {
        // Each run is a header byte, the length, then the start as a signed distance from the
        // previous run's start. {4, 100}, {2, hole}, {3, 90} becomes 11 04 64, 01 02, 11 03 F6,
        // the last distance being -10.
        Bytes out;
        std::int64_t lcn = 0;
        for (const auto& [length, start] : runs) {
            const Bytes len = le_bytes(length, false);
            const Bytes off = start ? le_bytes(static_cast<std::uint64_t>(*start - lcn), true) : Bytes{};
            // Moves on only after the distance is taken, and not for a hole, so the next run is
            // measured from the last real one.
            if (start) lcn = *start;
            // The low half holds the number of length bytes, the high half the number of offset
            // bytes; zero there marks a hole.
            out.push_back(static_cast<std::uint8_t>(len.size() | (off.size() << 4)));
            out.insert(out.end(), len.begin(), len.end());
            out.insert(out.end(), off.begin(), off.end());
        }
        return out;
    }
    // One attribute-list entry.
    static Bytes list_entry(std::uint32_t type, std::uint64_t lowest_vcn, std::uint64_t record) {
        namespace entry = scan::ntfs_attribute_list;
        Bytes e(32, 0);
        put32(e, entry::type, type);
        put16(e, entry::length, 32);
        e[entry::name_offset] = entry::header_size;
        put64(e, entry::lowest_vcn, lowest_vcn);
        // The top 16 bits carry sequence number 1, the default of record(); an extension record
        // built with another sequence would not match this reference.
        put64(e, entry::record, record | (1ull << 48));
        return e;
    }

    // A whole record (before fixups): header, attributes, end marker.
    Bytes record(std::uint16_t flags, const std::vector<Bytes>& attributes, std::uint64_t base = 0,
                 std::uint16_t sequence = 1) const {
        namespace header = scan::mft_record;
        Bytes r(record_, 0);
        std::memcpy(&r[header::magic], "FILE", 4);
        // One entry for the sequence number itself plus one per stride, so 3 for a 1024-byte
        // record.
        const std::uint16_t count = static_cast<std::uint16_t>(record_ / header::stride + 1);
        put16(r, header::usa_offset, header::header_size);
        put16(r, header::usa_count, count);
        put16(r, header::flags, flags);
        put16(r, header::sequence_number, sequence);
        // Stored as given: unlike list_entry(), no sequence number is added to the reference.
        put64(r, header::base_record, base);
        std::size_t d = align8(header::header_size + 2 * count);
        put16(r, header::first_attribute, static_cast<std::uint16_t>(d));
        // Attributes are packed back to back, so each has to be a multiple of 8 bytes long, and
        // together they must leave 8 bytes for the end of the record.
        for (const Bytes& a : attributes) {
            std::memcpy(&r[d], a.data(), a.size());
            d += a.size();
        }
        put32(r, d, scan::ntfs_attribute::type_end);
        // Counts the 4-byte end marker and the 4 bytes after it.
        put32(r, header::used_size, static_cast<std::uint32_t>(d + 8));
        put32(r, header::allocated_size, record_);
        return r;
    }
    // Writes record n into the MFT with its update sequence applied (the real pair of each
    // 512-byte stride moves into the array, the stride ends get the sequence number).
    void put_record(std::uint64_t n, Bytes r, std::uint16_t usn = 0x0102) {
        const std::size_t pos = scan::mft_record::header_size;
        // Read from the record, so a changed usa_count changes how many strides are protected. The
        // array's position is fixed and does not follow usa_offset.
        const std::size_t count = le16(r, scan::mft_record::usa_count);
        put16(r, pos, usn);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            // The last two bytes of each stride: 510 and 1022 in a 1024-byte record. They are
            // saved into the array before the sequence number replaces them.
            const std::size_t tail = (i + 1) * scan::mft_record::stride - 2;
            r[pos + 2 + 2 * i] = r[tail];
            r[pos + 3 + 2 * i] = r[tail + 1];
            put16(r, tail, usn);
        }
        // Guards only the end of the image; n has to stay below mft_records, as the bitmap follows
        // the MFT directly.
        check_inside(mft_offset() + n * record_, r.size());
        std::memcpy(&image_[mft_offset() + n * record_], r.data(), r.size());
    }
    // Plain multiplication works because the MFT is a single run: record 16 of the default volume
    // is at 8192 + 16 * 1024 = 24576.
    std::uint64_t record_offset(std::uint64_t n) const { return mft_offset() + n * record_; }

    static void put16(Bytes& b, std::size_t at, std::uint16_t v) {
        b[at] = v & 0xFF;
        b[at + 1] = v >> 8;
    }
    static void put32(Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static void put64(Bytes& b, std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static std::uint16_t le16(const Bytes& b, std::size_t at) {
        return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
    }

private:
    void check_inside(std::uint64_t offset, std::uint64_t length) const {
        // Subtracting after the first test cannot wrap, whereas offset + length could for huge
        // values.
        if (offset > image_.size() || length > image_.size() - offset) throw std::out_of_range("outside the image");
    }
    static std::size_t align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }
    // Shortest little-endian form; signed values keep their sign bit.
    static Bytes le_bytes(std::uint64_t v, bool is_signed) {
        Bytes out;
        // Runs at least once, so zero still takes one byte. A signed value stops only when the
        // last byte's top bit agrees with its sign: 128 becomes 80 00, as 80 alone would read as
        // -128, while -10 fits in F6.
        do {
            out.push_back(static_cast<std::uint8_t>(v));
            v = is_signed ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v) >> 8) : v >> 8;
        } while (is_signed ? !((v == 0 && !(out.back() & 0x80)) || (v == ~0ull && (out.back() & 0x80))) : v != 0);
        return out;
    }

    Geometry g_;
    // cluster_ and record_ are sizes in bytes; the three members after them are cluster numbers
    // counted from the start of the volume.
    std::uint64_t cluster_ = 0;
    std::uint32_t record_ = 0;
    std::uint64_t mft_cluster_ = 0;
    std::uint64_t bitmap_cluster_ = 0;
    std::uint64_t data_cluster_ = 0;
    Bytes image_;
};

}  // namespace tarnvik::testkit
