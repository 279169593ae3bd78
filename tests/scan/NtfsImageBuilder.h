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

namespace tarnvik::testkit {

struct NtfsImageGeometry {
    std::uint32_t bytes_per_sector = 512;
    std::uint8_t sectors_per_cluster = 1;  // the raw boot-sector byte (above 0x80: 2^(256-v))
    std::int8_t clusters_per_record = -10; // the raw boot-sector byte
    std::uint64_t clusters = 512;          // volume size in clusters
    std::uint32_t mft_records = 64;
};

class NtfsImageBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    using Geometry = NtfsImageGeometry;


    explicit NtfsImageBuilder(Geometry g = {}) : g_(g) {
        const std::uint64_t spc = g.sectors_per_cluster > 0x80 ? (1ull << (256 - g.sectors_per_cluster))
                                                                 : g.sectors_per_cluster;
        cluster_ = g.bytes_per_sector * spc;
        record_ = g.clusters_per_record < 0 ? (1u << -g.clusters_per_record)
                                            : static_cast<std::uint32_t>(g.clusters_per_record * cluster_);
        mft_cluster_ = std::max<std::uint64_t>(1, 8192 / cluster_);
        const std::uint64_t mft_clusters = (std::uint64_t{g.mft_records} * record_ + cluster_ - 1) / cluster_;
        // The volume always has room for its own structures and a few clusters of data.
        g.clusters = std::max<std::uint64_t>(g.clusters, mft_cluster_ + mft_clusters + 16 + (g.clusters / 8 + cluster_) / cluster_);
        g_ = g;
        image_.assign(g.clusters * cluster_, 0);
        Bytes& b = image_;
        b[0] = 0xEB; b[1] = 0x52; b[2] = 0x90;
        std::memcpy(&b[3], "NTFS    ", 8);
        put16(b, 11, static_cast<std::uint16_t>(g.bytes_per_sector));
        b[13] = g.sectors_per_cluster;
        put64(b, 40, g.clusters * cluster_ / g.bytes_per_sector - 1);
        put64(b, 48, mft_cluster_);
        b[64] = static_cast<std::uint8_t>(g.clusters_per_record);
        b[510] = 0x55; b[511] = 0xAA;
        bitmap_cluster_ = mft_cluster_ + mft_clusters;
        const std::uint64_t bitmap_clusters = (g.clusters / 8 + cluster_) / cluster_;
        data_cluster_ = bitmap_cluster_ + bitmap_clusters;
        mark_used(0, data_cluster_);
        put_record(0, record(0x0001, {non_resident(0x80, runlist({{mft_clusters, std::int64_t(mft_cluster_)}}),
                                                   std::uint64_t{g.mft_records} * record_)}));
        put_record(6, record(0x0001, {non_resident(0x80, runlist({{bitmap_clusters, std::int64_t(bitmap_cluster_)}}),
                                                   g.clusters / 8)}));
    }

    std::uint64_t cluster_size() const { return cluster_; }
    std::uint32_t record_size() const { return record_; }
    std::uint64_t mft_offset() const { return mft_cluster_ * cluster_; }
    std::uint64_t bitmap_cluster() const { return bitmap_cluster_; }
    // First cluster not used by the volume's own structures.
    std::uint64_t first_free_cluster() const { return data_cluster_; }
    Bytes& image() { return image_; }

    void mark_used(std::uint64_t first, std::uint64_t count, bool used = true) {
        for (std::uint64_t c = first; c < first + count; ++c) {
            std::uint8_t& byte = image_.at(bitmap_cluster_ * cluster_ + c / 8);
            byte = used ? (byte | (1u << (c % 8))) : (byte & ~(1u << (c % 8)));
        }
    }
    void write_cluster(std::uint64_t cluster, const Bytes& bytes) {
        check_inside(cluster * cluster_, bytes.size());
        std::memcpy(&image_[cluster * cluster_], bytes.data(), bytes.size());
    }

    // Attributes.
    static Bytes file_name(std::uint64_t parent, const std::u16string& name, std::uint8_t name_space = 1) {
        Bytes v(0x42 + 2 * name.size(), 0);
        put64(v, 0, parent | (1ull << 48));
        v[0x40] = static_cast<std::uint8_t>(name.size());
        v[0x41] = name_space;
        for (std::size_t i = 0; i < name.size(); ++i) put16(v, 0x42 + 2 * i, name[i]);
        return resident(0x30, v);
    }
    static Bytes resident(std::uint32_t type, const Bytes& value, std::uint16_t flags = 0, std::uint8_t name_length = 0) {
        const std::size_t value_offset = 24 + 8 * ((2u * name_length + 7) / 8);
        Bytes a(align8(value_offset + value.size()), 0);
        put32(a, 0, type);
        put32(a, 4, static_cast<std::uint32_t>(a.size()));
        a[9] = name_length;
        put16(a, 10, 24);
        put16(a, 12, flags);
        put32(a, 16, static_cast<std::uint32_t>(value.size()));
        put16(a, 20, static_cast<std::uint16_t>(value_offset));
        std::memcpy(&a[value_offset], value.data(), value.size());
        return a;
    }
    static Bytes non_resident(std::uint32_t type, const Bytes& runs, std::uint64_t data_size,
                              std::uint64_t lowest_vcn = 0, std::uint16_t flags = 0, std::uint8_t name_length = 0) {
        const std::size_t runs_offset = 64 + 8 * ((2u * name_length + 7) / 8);
        Bytes a(align8(runs_offset + runs.size() + 1), 0);
        put32(a, 0, type);
        put32(a, 4, static_cast<std::uint32_t>(a.size()));
        a[8] = 1;
        a[9] = name_length;
        put16(a, 10, 64);
        put16(a, 12, flags);
        put64(a, 16, lowest_vcn);
        put16(a, 32, static_cast<std::uint16_t>(runs_offset));
        put64(a, 40, data_size);
        put64(a, 48, data_size);
        put64(a, 56, data_size);
        std::memcpy(&a[runs_offset], runs.data(), runs.size());
        return a;
    }
    // Runs of {length in clusters, absolute first cluster or nothing for a hole}.
    static Bytes runlist(const std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>>& runs) {
        Bytes out;
        std::int64_t lcn = 0;
        for (const auto& [length, start] : runs) {
            const Bytes len = le_bytes(length, false);
            const Bytes off = start ? le_bytes(static_cast<std::uint64_t>(*start - lcn), true) : Bytes{};
            if (start) lcn = *start;
            out.push_back(static_cast<std::uint8_t>(len.size() | (off.size() << 4)));
            out.insert(out.end(), len.begin(), len.end());
            out.insert(out.end(), off.begin(), off.end());
        }
        return out;
    }
    // One attribute-list entry.
    static Bytes list_entry(std::uint32_t type, std::uint64_t lowest_vcn, std::uint64_t record) {
        Bytes e(32, 0);
        put32(e, 0, type);
        put16(e, 4, 32);
        e[7] = 26;
        put64(e, 8, lowest_vcn);
        put64(e, 16, record | (1ull << 48));
        return e;
    }

    // A whole record (before fixups): header, attributes, end marker.
    Bytes record(std::uint16_t flags, const std::vector<Bytes>& attributes, std::uint64_t base = 0) const {
        Bytes r(record_, 0);
        std::memcpy(&r[0], "FILE", 4);
        const std::uint16_t count = static_cast<std::uint16_t>(record_ / 512 + 1);
        put16(r, 4, 48);
        put16(r, 6, count);
        put16(r, 22, flags);
        put64(r, 32, base);
        std::size_t d = align8(48 + 2 * count);
        put16(r, 20, static_cast<std::uint16_t>(d));
        for (const Bytes& a : attributes) {
            std::memcpy(&r[d], a.data(), a.size());
            d += a.size();
        }
        put32(r, d, 0xFFFFFFFF);
        put32(r, 24, static_cast<std::uint32_t>(d + 8));
        put32(r, 28, record_);
        return r;
    }
    // Writes record n into the MFT with its update sequence applied (the real pair of each
    // 512-byte stride moves into the array, the stride ends get the sequence number).
    void put_record(std::uint64_t n, Bytes r, std::uint16_t usn = 0x0102) {
        const std::size_t pos = 48;
        const std::size_t count = le16(r, 6);
        put16(r, pos, usn);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const std::size_t tail = (i + 1) * 512 - 2;
            r[pos + 2 + 2 * i] = r[tail];
            r[pos + 3 + 2 * i] = r[tail + 1];
            put16(r, tail, usn);
        }
        check_inside(mft_offset() + n * record_, r.size());
        std::memcpy(&image_[mft_offset() + n * record_], r.data(), r.size());
    }
    std::uint64_t record_offset(std::uint64_t n) const { return mft_offset() + n * record_; }

    static void put16(Bytes& b, std::size_t at, std::uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; }
    static void put32(Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static void put64(Bytes& b, std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

private:
    void check_inside(std::uint64_t offset, std::uint64_t length) const {
        if (offset > image_.size() || length > image_.size() - offset) throw std::out_of_range("outside the image");
    }
    static std::size_t align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }
    // Shortest little-endian form; signed values keep their sign bit.
    static Bytes le_bytes(std::uint64_t v, bool is_signed) {
        Bytes out;
        do {
            out.push_back(static_cast<std::uint8_t>(v));
            v = is_signed ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v) >> 8) : v >> 8;
        } while (is_signed ? !((v == 0 && !(out.back() & 0x80)) || (v == ~0ull && (out.back() & 0x80))) : v != 0);
        return out;
    }

    Geometry g_;
    std::uint64_t cluster_ = 0;
    std::uint32_t record_ = 0;
    std::uint64_t mft_cluster_ = 0;
    std::uint64_t bitmap_cluster_ = 0;
    std::uint64_t data_cluster_ = 0;
    Bytes image_;
};

}  // namespace tarnvik::testkit
