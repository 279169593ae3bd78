#include "deep/DocumentWalks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tarnvik::scan {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kEof = {'%', '%', 'E', 'O', 'F'};

bool pdf_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The position after a line ending (CR LF, LF or CR) at p, or p itself.
std::uint64_t after_line_ending(StructureReader& in, std::uint64_t p) {
    const auto c = in.u8(p);
    if (c == '\n') return p + 1;
    if (c != '\r') return p;
    return in.u8(p + 1) == '\n' ? p + 2 : p + 1;
}

// True when the bytes at p go on with this PDF: an incremental update or the rest of a
// linearised file starts with an object ("12 0 obj") or a cross-reference section.
bool pdf_goes_on(StructureReader& in, std::uint64_t p) {
    Bytes b;
    const std::uint64_t n = std::min<std::uint64_t>(96, in.size() - std::min(in.size(), p));
    if (!in.bytes(p, n, b)) return false;
    std::size_t i = 0;
    while (i < b.size() && pdf_space(b[i])) ++i;
    const std::string rest(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
    if (rest.rfind("xref", 0) == 0) return true;
    std::size_t k = 0;
    for (int number = 0; number < 2; ++number) {
        const std::size_t digits_start = k;
        while (k < rest.size() && digit(static_cast<std::uint8_t>(rest[k]))) ++k;
        if (k == digits_start || k >= rest.size() || rest[k] != ' ') return false;
        while (k < rest.size() && rest[k] == ' ') ++k;
    }
    return rest.compare(k, 3, "obj") == 0;
}

// True when the "startxref" line before the %%EOF at eof gives an offset before it at which
// a cross-reference section or stream begins.
bool startxref_points_back(StructureReader& in, std::uint64_t eof) {
    const std::uint64_t from = eof >= 48 ? eof - 48 : 0;
    Bytes b;
    if (!in.bytes(from, eof - from, b)) return false;
    const std::string tail(b.begin(), b.end());
    const std::size_t key = tail.rfind("startxref");
    if (key == std::string::npos) return false;
    std::size_t i = key + 9;
    while (i < tail.size() && pdf_space(static_cast<std::uint8_t>(tail[i]))) ++i;
    std::uint64_t offset = 0;
    const std::size_t digits = i;
    while (i < tail.size() && digit(static_cast<std::uint8_t>(tail[i])) && i - digits < 12)
        offset = offset * 10 + static_cast<std::uint64_t>(tail[i++] - '0');
    if (i == digits || offset >= from + key) return false;
    return pdf_goes_on(in, offset);
}

std::u16string ole_name(const Bytes& entry) {
    const std::size_t bytes = std::min<std::size_t>(64, entry[64] | (entry[65] << 8));
    std::u16string name;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t c = static_cast<char16_t>(entry[i] | (entry[i + 1] << 8));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

StructureOutcome named(StructureOutcome o, const char* type, const char* extension) {
    o.type = type;
    o.extension = extension;
    return o;
}

}  // namespace

StructureOutcome walk_pdf(StructureReader& in) {
    auto eof = in.find(kEof, 5, in.size());
    if (!eof) return unfinished();
    // The end after the last %%EOF known to belong to this file; 0 while there is none.
    std::uint64_t end = 0;
    // Each round moves on to a later %%EOF, so the walk is bounded by the window.
    while (true) {
        // A %%EOF is this file's when the startxref before it points back into the file at a
        // cross-reference section or stream; one that does not (a PDF quoted inside a stream,
        // damage) is passed over.
        const std::uint64_t after = after_line_ending(in, *eof + kEof.size());
        if (startxref_points_back(in, *eof)) {
            end = after;
            if (!pdf_goes_on(in, end)) return ended_at(in, end);
        } else if (end != 0 && !pdf_goes_on(in, after)) {
            return ended_at(in, end);
        }
        const auto next = in.find(kEof, after, in.size());
        // The update after the last end is cut off: that end is the last known.
        if (!next) return end != 0 ? ended_at(in, end) : unfinished();
        eof = next;
    }
}

StructureOutcome walk_ole2(StructureReader& in) {
    const auto major = in.u16le(26);
    const auto order = in.u16le(28);
    const auto shift = in.u16le(30);
    const auto mini_shift = in.u16le(32);
    const auto fat_count = in.u32le(44);
    const auto directory = in.u32le(48);
    const auto difat_start = in.u32le(68);
    const auto difat_count = in.u32le(72);
    if (!major || !order || !shift || !mini_shift || !fat_count || !directory || !difat_start || !difat_count)
        return unfinished();
    if (*order != 0xFFFE || *mini_shift != 6 || !((*major == 3 && *shift == 9) || (*major == 4 && *shift == 12)) ||
        *fat_count == 0)
        return not_this_format();
    const std::uint64_t sector = 1ULL << *shift;
    const std::uint64_t per_sector = sector / 4;
    const auto sector_at = [&](std::uint64_t id) { return (id + 1) * sector; };
    if (sector_at(*fat_count) > in.size()) return unfinished();

    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fat;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(109, *fat_count); ++i) {
        const auto id = in.u32le(76 + 4 * i);
        if (!id) return unfinished();
        fat.push_back(*id);
    }
    std::uint32_t next = *difat_start;
    for (std::uint32_t d = 0; d < *difat_count && fat.size() < *fat_count; ++d) {
        if (next >= 0xFFFFFFFA) return unfinished();
        for (std::uint64_t i = 0; i + 1 < per_sector && fat.size() < *fat_count; ++i) {
            const auto id = in.u32le(sector_at(next) + 4 * i);
            if (!id) return unfinished();
            fat.push_back(*id);
        }
        const auto link = in.u32le(sector_at(next) + 4 * (per_sector - 1));
        if (!link) return unfinished();
        next = *link;
    }
    if (fat.size() < *fat_count) return unfinished();

    // The file ends after the highest sector that the FAT does not mark free.
    std::uint64_t highest = 0;
    bool any = false;
    std::vector<std::uint8_t> entries;
    for (std::size_t f = 0; f < fat.size(); ++f) {
        if (fat[f] >= 0xFFFFFFFA || !in.bytes(sector_at(fat[f]), sector, entries)) return unfinished();
        for (std::uint64_t i = per_sector; i-- > 0;) {
            const std::uint32_t v = static_cast<std::uint32_t>(entries[i * 4]) | (entries[i * 4 + 1] << 8) |
                                    (entries[i * 4 + 2] << 16) | (static_cast<std::uint32_t>(entries[i * 4 + 3]) << 24);
            if (v != 0xFFFFFFFFU) {
                highest = f * per_sector + i;
                any = true;
                break;
            }
        }
    }
    if (!any) return unfinished();
    StructureOutcome outcome = ended_at(in, sector_at(highest + 1));

    // The type by the streams of the first directory sectors, following the FAT's chain.
    std::uint32_t dir = *directory;
    Bytes entry;
    for (int hops = 0; hops < 16 && dir < 0xFFFFFFFA; ++hops) {
        for (std::uint64_t e = 0; e < sector / 128; ++e) {
            if (!in.bytes(sector_at(dir) + e * 128, 128, entry)) return outcome;
            const std::u16string name = ole_name(entry);
            if (name == u"WordDocument") return named(outcome, "doc", ".doc");
            if (name == u"Workbook" || name == u"Book") return named(outcome, "xls", ".xls");
            if (name == u"PowerPoint Document") return named(outcome, "ppt", ".ppt");
            if (name.rfind(u"__substg1.0_", 0) == 0 || name == u"__properties_version1.0")
                return named(outcome, "msg", ".msg");
        }
        const std::uint64_t f = dir / per_sector;
        if (f >= fat.size()) break;
        const auto link = in.u32le(sector_at(fat[f]) + 4 * (dir % per_sector));
        if (!link) break;
        dir = *link;
    }
    return outcome;
}

StructureOutcome walk_rtf(StructureReader& in) {
    std::uint64_t depth = 0;
    Bytes buf;
    std::uint64_t p = 0;
    bool escaped = false;
    std::uint64_t skip = 0;  // bytes of binary data (\binN) still to pass
    std::string word;        // the control word being read after a backslash
    bool reading_bin = false;
    std::uint64_t bin_count = 0;
    while (p < in.size()) {
        const std::uint64_t n = std::min<std::uint64_t>(64 * 1024, in.size() - p);
        if (!in.bytes(p, n, buf)) return unfinished();
        for (std::size_t i = 0; i < buf.size(); ++i) {
            const std::uint8_t c = buf[i];
            if (skip > 0) {
                --skip;
                continue;
            }
            if (reading_bin) {
                if (digit(c)) {
                    bin_count = std::min<std::uint64_t>(bin_count * 10 + (c - '0'), in.size());
                    continue;
                }
                reading_bin = false;
                skip = c == ' ' ? bin_count : 0;  // the space ends the word; the data follows it
                if (c == ' ') continue;
            }
            if (escaped) {
                if (c >= 'a' && c <= 'z') {
                    word.push_back(static_cast<char>(c));
                    if (word == "bin") {
                        reading_bin = true;
                        bin_count = 0;
                        escaped = false;
                        word.clear();
                    }
                    continue;
                }
                escaped = false;
                const bool symbol = word.empty();
                word.clear();
                if (symbol) continue;  // \{ \} \\ and other control symbols
            }
            // RTF is text: outside \bin data a control character other than white space is past
            // its end (random bytes hold one in every few dozen, so a lost brace is found soon).
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return unfinished();
            if (c == '\\') {
                escaped = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (depth == 0) return unfinished();
                if (--depth == 0) return ended_at(in, after_line_ending(in, p + i + 1));
            }
        }
        p += buf.size();
    }
    return unfinished();
}

StructureOutcome walk_zip(StructureReader& in) {
    StructureOutcome outcome = unfinished();
    // An OpenDocument or EPUB file names its type in a first, stored entry called "mimetype".
    const auto name_length = in.u16le(26);
    const auto extra_length = in.u16le(28);
    const auto stored_size = in.u32le(18);
    Bytes b;
    if (name_length && extra_length && stored_size && *name_length == 8 && *stored_size < 128 && in.bytes(30, 8, b) &&
        std::string(b.begin(), b.end()) == "mimetype" && in.bytes(38ULL + *extra_length, *stored_size, b)) {
        const std::string mime(b.begin(), b.end());
        if (mime == "application/epub+zip") return named(outcome, "epub", ".epub");
        const std::string odf = "application/vnd.oasis.opendocument.";
        if (mime == odf + "text") return named(outcome, "odt", ".odt");
        if (mime == odf + "spreadsheet") return named(outcome, "ods", ".ods");
        if (mime == odf + "presentation") return named(outcome, "odp", ".odp");
        if (mime == odf + "graphics") return named(outcome, "odg", ".odg");
    }
    // Otherwise by the names in the central directory that the first end record points to.
    const auto record = in.find({'P', 'K', 5, 6}, 30, in.size());
    if (!record) return outcome;
    const auto entries = in.u16le(*record + 10);
    const auto directory = in.u32le(*record + 16);
    if (!entries || !directory || *directory >= *record) return outcome;
    bool content_types = false, word = false, sheet = false, slides = false, manifest = false, android = false;
    std::uint64_t p = *directory;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*entries, 4096); ++i) {
        if (!in.matches(p, {'P', 'K', 1, 2})) break;
        const auto n = in.u16le(p + 28);
        const auto x = in.u16le(p + 30);
        const auto c = in.u16le(p + 32);
        if (!n || !x || !c || !in.bytes(p + 46, *n, b)) break;
        const std::string name(b.begin(), b.end());
        content_types |= name == "[Content_Types].xml";
        word |= name.rfind("word/", 0) == 0;
        sheet |= name.rfind("xl/", 0) == 0;
        slides |= name.rfind("ppt/", 0) == 0;
        manifest |= name == "META-INF/MANIFEST.MF";
        android |= name == "AndroidManifest.xml";
        p += 46ULL + *n + *x + *c;
    }
    if (content_types && word) return named(outcome, "docx", ".docx");
    if (content_types && sheet) return named(outcome, "xlsx", ".xlsx");
    if (content_types && slides) return named(outcome, "pptx", ".pptx");
    if (android) return named(outcome, "apk", ".apk");
    if (manifest) return named(outcome, "jar", ".jar");
    return outcome;
}

}  // namespace tarnvik::scan
