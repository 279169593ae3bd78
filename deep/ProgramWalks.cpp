#include "deep/ProgramWalks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace tarnvik::scan {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The end of [offset, offset + size), or nothing when it overflows.
std::optional<std::uint64_t> extent_end(std::uint64_t offset, std::uint64_t size) {
    if (size > kMax - offset) return std::nullopt;
    return offset + size;
}

StructureOutcome named(StructureOutcome o, const char* type, const char* extension) {
    o.type = type;
    o.extension = extension;
    return o;
}

// An unsigned 32-bit LEB128 number at p, as wasm sizes are; moves p past it.
std::optional<std::uint32_t> leb_u32(StructureReader& in, std::uint64_t& p) {
    const auto v = in.leb128(p, 5);
    if (!v || *v > 0xFFFFFFFFULL) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

StructureOutcome walk_pe(StructureReader& in) {
    const auto lfanew = in.u32le(0x3C);
    if (!lfanew) return unfinished();
    // The PE header follows the DOS stub; linkers put it within the first few kilobytes.
    if (*lfanew < 0x40 || *lfanew > 64 * 1024 || !in.matches(*lfanew, {'P', 'E', 0, 0})) return not_this_format();
    const std::uint64_t coff = *lfanew + 4;
    const auto sections = in.u16le(coff + 2);
    const auto symbols_at = in.u32le(coff + 8);
    const auto symbols = in.u32le(coff + 12);
    const auto optional_size = in.u16le(coff + 16);
    const auto characteristics = in.u16le(coff + 18);
    const std::uint64_t opt = coff + 20;
    const auto magic = in.u16le(opt);
    if (!sections || !symbols_at || !symbols || !optional_size || !characteristics || !magic) return unfinished();
    const bool plus = *magic == 0x20B;
    if ((*magic != 0x10B && !plus) || *sections == 0 || *sections > 96 || *optional_size < (plus ? 112u : 96u))
        return not_this_format();
    const auto headers_size = in.u32le(opt + 60);
    const auto directories = in.u32le(opt + (plus ? 108 : 92));
    if (!headers_size || !directories) return unfinished();
    std::uint64_t end = std::max<std::uint64_t>(*headers_size, opt + *optional_size + 40ULL * *sections);

    // Each section's raw data; a section without any (uninitialised data) takes no room.
    for (std::uint64_t i = 0; i < *sections; ++i) {
        const std::uint64_t s = opt + *optional_size + 40 * i;
        const auto raw_size = in.u32le(s + 16);
        const auto raw_at = in.u32le(s + 20);
        if (!raw_size || !raw_at) return unfinished();
        if (*raw_size > 0) end = std::max<std::uint64_t>(end, *raw_at + static_cast<std::uint64_t>(*raw_size));
    }
    // The COFF symbol table and the string table after it, which begins with its own size.
    if (*symbols_at != 0 && *symbols != 0) {
        const std::uint64_t strings = *symbols_at + 18ULL * *symbols;
        const auto strings_size = in.u32le(strings);
        if (!strings_size) return unfinished();
        end = std::max(end, strings + std::max<std::uint64_t>(4, *strings_size));
    }
    // The certificate table (data directory 4) is the one directory given as a file offset,
    // and stands after everything else in a signed file.
    if (*directories > 4) {
        const std::uint64_t entry = opt + (plus ? 112 : 96) + 4 * 8;
        const auto cert_at = in.u32le(entry);
        const auto cert_size = in.u32le(entry + 4);
        if (!cert_at || !cert_size) return unfinished();
        if (*cert_at != 0 && *cert_size != 0)
            end = std::max<std::uint64_t>(end, *cert_at + static_cast<std::uint64_t>(*cert_size));
    }
    const StructureOutcome outcome = ended_at(in, end);
    return (*characteristics & 0x2000) ? named(outcome, "dll", ".dll") : outcome;
}

StructureOutcome walk_elf(StructureReader& in) {
    const auto cls = in.u8(4);
    const auto data = in.u8(5);
    const auto version = in.u8(6);
    if (!cls || !data || !version) return unfinished();
    if ((*cls != 1 && *cls != 2) || (*data != 1 && *data != 2) || *version != 1) return not_this_format();
    const bool wide = *cls == 2;
    const bool big = *data == 2;
    // Fields in the file's byte order; an address-sized one (word) is 4 or 8 bytes by its class.
    const auto u16 = [&](std::uint64_t at) { return in.uint(at, 2, big); };
    const auto u32 = [&](std::uint64_t at) { return in.uint(at, 4, big); };
    const auto word = [&](std::uint64_t at) { return in.uint(at, wide ? 8 : 4, big); };
    const auto type = u16(16);
    const auto ph_at = word(wide ? 32 : 28);
    const auto sh_at = word(wide ? 40 : 32);
    const auto header_size = u16(wide ? 52 : 40);
    const auto ph_size = u16(wide ? 54 : 42);
    const auto ph_count = u16(wide ? 56 : 44);
    const auto sh_size = u16(wide ? 58 : 46);
    const auto sh_count = u16(wide ? 60 : 48);
    if (!type || !ph_at || !sh_at || !header_size || !ph_size || !ph_count || !sh_size || !sh_count)
        return unfinished();
    const std::uint64_t min_ph = wide ? 56 : 32, min_sh = wide ? 64 : 40;
    if (*header_size != (wide ? 64u : 52u) || *type > 4 || (*ph_count && *ph_size < min_ph) ||
        (*sh_count && *sh_size < min_sh))
        return not_this_format();
    std::uint64_t end = *header_size;
    const auto grow = [&](std::uint64_t offset, std::uint64_t size) {
        const auto e = extent_end(offset, size);
        if (!e) return false;
        end = std::max(end, *e);
        return true;
    };
    if (*ph_count && !grow(*ph_at, *ph_count * *ph_size)) return unfinished();
    // A count of 0 with a table offset means more than 65279 sections, counted elsewhere: too
    // many to walk here.
    if (*sh_count == 0 && *sh_at != 0) return unfinished();
    if (*sh_count && !grow(*sh_at, *sh_count * *sh_size)) return unfinished();
    for (std::uint64_t i = 0; i < *ph_count; ++i) {
        const std::uint64_t h = *ph_at + i * *ph_size;
        const auto offset = word(h + (wide ? 8 : 4));
        const auto size = word(h + (wide ? 32 : 16));
        if (!offset || !size || !grow(*offset, *size)) return unfinished();
    }
    for (std::uint64_t i = 0; i < *sh_count; ++i) {
        const std::uint64_t h = *sh_at + i * *sh_size;
        const auto section_type = u32(h + 4);
        const auto offset = word(h + (wide ? 24 : 16));
        const auto size = word(h + (wide ? 32 : 20));
        if (!section_type || !offset || !size) return unfinished();
        if (*section_type != 8 && !grow(*offset, *size)) return unfinished();  // 8: no bytes in the file (.bss)
    }
    const StructureOutcome outcome = ended_at(in, end);
    return *type == 1 ? named(outcome, "elf-object", ".o") : outcome;
}

StructureOutcome walk_java_class(StructureReader& in) {
    const auto major = in.u16be(6);
    const auto pool = in.u16be(8);
    if (!major || !pool) return unfinished();
    // Java 1.1 (45) to far beyond today's releases; a Mach-O universal binary, which shares the
    // magic, has its small architecture count here instead.
    if (*major < 45 || *major > 100 || *pool == 0) return not_this_format();
    std::uint64_t p = 10;
    for (std::uint32_t i = 1; i < *pool; ++i) {
        const auto tag = in.u8(p);
        if (!tag) return unfinished();
        switch (*tag) {
        case 1: {  // UTF-8 text with its length
            const auto n = in.u16be(p + 1);
            if (!n) return unfinished();
            p += 3 + *n;
            break;
        }
        case 3:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 17:
        case 18: p += 5; break;
        case 5:
        case 6:  // long and double take two entries
            p += 9;
            ++i;
            break;
        case 7:
        case 8:
        case 16:
        case 19:
        case 20: p += 3; break;
        case 15: p += 4; break;
        default: return i == 1 ? not_this_format() : unfinished();
        }
    }
    const auto interfaces = in.u16be(p + 6);
    if (!interfaces) return unfinished();
    p += 8 + 2ULL * *interfaces;
    // Attributes: a name index and a 32-bit length, then that many bytes.
    const auto skip_attributes = [&]() {
        const auto count = in.u16be(p);
        if (!count) return false;
        p += 2;
        for (std::uint32_t a = 0; a < *count; ++a) {
            const auto length = in.u32be(p + 2);
            if (!length) return false;
            p += 6 + static_cast<std::uint64_t>(*length);
        }
        return true;
    };
    for (int member_kind = 0; member_kind < 2; ++member_kind) {  // fields, then methods
        const auto count = in.u16be(p);
        if (!count) return unfinished();
        p += 2;
        for (std::uint32_t m = 0; m < *count; ++m) {
            p += 6;  // access flags, name and descriptor
            if (!skip_attributes()) return unfinished();
        }
    }
    if (!skip_attributes()) return unfinished();
    return ended_at(in, p);
}

StructureOutcome walk_wasm(StructureReader& in) {
    // The order known sections must keep (custom sections, id 0, may stand anywhere): type,
    // import, function, table, memory, tag, global, export, start, element, data count, code,
    // data. The index is the section id.
    constexpr std::array<std::uint8_t, 14> kRank = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 11, 6};
    if (!in.matches(4, {1, 0, 0, 0})) return not_this_format();
    std::uint64_t p = 8;
    std::uint8_t last_rank = 0;
    bool any = false;  // a known section: a module without one is no module yet
    // Each section moves p on by at least two bytes; the module ends where the bytes are no
    // section that could follow the last one.
    while (p < in.size()) {
        const std::uint64_t start = p;
        const auto id = in.u8(p++);
        if (!id) return unfinished();
        const auto end_here = [&] { return any ? ended_at(in, start) : unfinished(); };
        if (*id >= kRank.size() || (*id != 0 && kRank[*id] <= last_rank)) return end_here();
        const auto size = leb_u32(in, p);
        if (!size) return end_here();
        if (*id == 0) {
            // A custom section holds its name first: a length and that many printable bytes.
            std::uint64_t q = p;
            const auto name_length = leb_u32(in, q);
            if (!name_length || *size == 0 || q - p + *name_length > *size || *name_length > 256) return end_here();
            std::vector<std::uint8_t> name;
            if (!in.bytes(q, *name_length, name)) return unfinished();
            if (!std::all_of(name.begin(), name.end(), [](std::uint8_t c) { return c >= 0x20 && c != 0x7F; }))
                return end_here();
        } else {
            last_rank = kRank[*id];
            any = true;
        }
        if (*size > in.size() - std::min(in.size(), p)) return unfinished();
        p += *size;
    }
    return any ? ended_at(in, p) : unfinished();
}

}  // namespace tarnvik::scan
