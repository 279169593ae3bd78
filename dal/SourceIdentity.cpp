/*
 * Builds a description of a source by which it can be recognised later, turns it into one line of
 * text and back, and compares two of them. A drive that reports a serial number is known by it and
 * is not read; an image or a drive without one is known by its path and a digest of its first MiB.
 * The text is blank-separated key=value words, which parsing can split because values are escaped
 * when written.
 */
#include "dal/SourceIdentity.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "common/PageAlignedAllocator.h"
#include "dal/ReadPacer.h"
#include "os/Sha256.h"

namespace tarnvik::dal {
namespace {

constexpr std::uint64_t kFirstMiB = 1024 * 1024;

// Everything but letters, digits and a few marks is escaped, so a value never holds a blank,
// a line break or an "=".
std::string escaped(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up still give indexes 0 to 15 into hex: a blank becomes
    // %20, the byte 0xC3 becomes %C3.
    for (unsigned char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '-' || c == '_' || c == ':' || c == ',';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> unescaped(const std::string& value) {
    std::string out;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Both digits must be there: "%4" at the end of a value is refused, "%41" gives "A".
        if (i + 2 >= value.size()) return std::nullopt;
        const int hi = digit(value[i + 1]), lo = digit(value[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Decimal digits only: a sign, a blank or an empty text gives nullopt, as does a value beyond 64
// bits.
std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a final 5 gives UINT64_MAX and passes, a final 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Gives the digest in hex, the word "unreadable" when a read fails, or an empty string when stop
// ends it early.
std::string first_mib_digest(IBlockSource& source, const std::function<bool()>& stop) {
    const std::uint64_t size = source.geometry().size_bytes;
    const std::uint32_t sector = source.geometry().logical_sector_size ? source.geometry().logical_sector_size : 512;
    const std::uint64_t want = std::min(size, kFirstMiB);
    // Rounded up to whole sectors: a source of 1000 bytes with 512-byte sectors gets a buffer of
    // 1024, of which at most 1000 are hashed.
    PageAlignedBytes buffer((want + sector - 1) / sector * sector);  // a drive reads into it unbuffered
    if (buffer.empty()) return os::to_hex(os::Sha256().finish());
    ReadPacer pacer(sector, buffer.size());
    std::uint64_t done = 0;
    bool failed = false;
    while (done < buffer.size()) {
        if (stop && stop()) return {};
        const std::uint64_t n = std::min<std::uint64_t>(buffer.size() - done, pacer.next_size());
        const auto r = source.read(done, std::span(buffer.data() + done, static_cast<std::size_t>(n)));
        pacer.record(r.bytes_read, r.elapsed_us);
        if (r.error) {
            failed = true;
            break;
        }
        done += std::min<std::uint64_t>(r.bytes_read, n);
        // A short read without an error is taken as the end of the source; going on could loop
        // forever on reads of zero bytes.
        if (r.bytes_read < n) break;
    }
    source.drop_cached(0, buffer.size());
    if (failed) return "unreadable";
    os::Sha256 hash;
    // Only bytes really read count, and none past the source's size, so the padding of the last
    // sector cannot change the digest.
    hash.update(buffer.data(), static_cast<std::size_t>(std::min(done, want)));
    return os::to_hex(hash.finish());
}

}  // namespace

SourceIdentity identify_source(IBlockSource& source, const std::function<bool()>& stop) {
    SourceIdentity id;
    id.size = source.geometry().size_bytes;
    id.sector_size = source.geometry().logical_sector_size;
    const DeviceInfo* info = source.device_info();
    if (info && !info->image_file) {
        id.model = info->model;
        id.serial = info->serial;
        // path and first_mib stay empty here; same_source does not look at them once the serials
        // match.
        if (!id.serial.empty()) return id;
        id.path = info->physical_path;
    } else {
        id.image = info != nullptr;
        if (info) id.path = info->physical_path;
    }
    id.first_mib = first_mib_digest(source, stop);
    return id;
}

// Size, sector size and kind must agree in every case, even when the serial numbers match.
bool same_source(const SourceIdentity& a, const SourceIdentity& b) {
    if (a.size != b.size || a.sector_size != b.sector_size || a.image != b.image) return false;
    if (!a.image && (a.model != b.model || a.serial != b.serial)) return false;
    // A drive with a serial number is that drive wherever it is attached.
    if (!a.image && !a.serial.empty()) return true;
    // Images and drives without a serial need both: the same content under another path counts as
    // a different source.
    return a.path == b.path && a.first_mib == b.first_mib;
}

std::string identity_text(const SourceIdentity& id) {
    std::string text = "size=" + std::to_string(id.size) + " sector=" + std::to_string(id.sector_size) +
                       " kind=" + (id.image ? "image" : "drive");
    if (!id.image) text += " model=" + escaped(id.model) + " serial=" + escaped(id.serial);
    text += " path=" + escaped(id.path) + " first_mib=" + escaped(id.first_mib);
    return text;
}

// Accepts the fields in any order and ignores unknown keys, but a missing, repeated or malformed
// one makes the whole text invalid.
std::optional<SourceIdentity> parse_identity_text(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        const auto eq = word.find('=');
        // Splits at the first "="; one inside a value was written as %3D. An empty value, as in
        // "path=", is allowed.
        if (eq == std::string::npos || eq == 0) return std::nullopt;
        auto value = unescaped(word.substr(eq + 1));
        // emplace does not insert a key that is already there, which is how a repeated field is
        // noticed.
        if (!value || !fields.emplace(word.substr(0, eq), *value).second) return std::nullopt;
    }
    SourceIdentity id;
    if (!fields.count("size") || !fields.count("sector") || !fields.count("kind") || !fields.count("path") ||
        !fields.count("first_mib"))
        return std::nullopt;
    const std::optional<std::uint64_t> size = number(fields["size"]);
    const std::optional<std::uint64_t> sector = number(fields["sector"]);
    // The sector size is held in 32 bits, so a larger number is refused rather than cut by the
    // cast below.
    if (!size || !sector || *sector > UINT32_MAX) return std::nullopt;
    id.size = *size;
    id.sector_size = static_cast<std::uint32_t>(*sector);
    if (fields["kind"] == "image") {
        id.image = true;
    } else if (fields["kind"] == "drive") {
        if (!fields.count("model") || !fields.count("serial")) return std::nullopt;
        id.model = fields["model"];
        id.serial = fields["serial"];
    } else {
        return std::nullopt;
    }
    id.path = fields["path"];
    id.first_mib = fields["first_mib"];
    return id;
}

// Wording for people, with values unescaped; it is not meant to be parsed back.
std::string describe_source(const SourceIdentity& id) {
    const std::string bytes = std::to_string(id.size) + " bytes";
    if (id.image) return "the image " + (id.path.empty() ? std::string("(unnamed)") : id.path) + " (" + bytes + ")";
    if (id.model.empty() && id.path.empty()) return "a source of " + bytes;
    std::string what = "the drive " + (id.model.empty() ? id.path : id.model);
    if (!id.serial.empty()) return what + " (serial " + id.serial + ", " + bytes + ")";
    // Without a model the path already names the drive, so it is added only after a model.
    if (!id.model.empty() && !id.path.empty()) what += " at " + id.path;
    return what + " (no serial number, " + bytes + ")";
}

}  // namespace tarnvik::dal
