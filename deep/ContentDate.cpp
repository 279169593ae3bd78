#include "deep/ContentDate.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "deep/StructureReader.h"

namespace tarnvik::scan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What reading one file's date may cost: the date stands near the start (EXIF, a HEIF's meta
// box, a PDF's first objects) or at a place the structure points to (the movie header, a ZIP
// member); a few dozen reads reach it in any well-formed file.
constexpr ReadBudget kBudget{64, 4ULL * 1024 * 1024};
// Where a JPEG's EXIF segment may stand: it comes first or right after the JFIF one.
constexpr std::uint64_t kJpegHeadBytes = 256 * 1024;
constexpr unsigned kMaxTiffEntries = 1024;
constexpr unsigned kMaxBoxes = 4096;
constexpr std::uint64_t kPdfSearchBytes = 256 * 1024;
constexpr std::uint64_t kMaxXmlBytes = 1024 * 1024;
// 1904-01-01 (the movie header's epoch) is this many seconds before 1970-01-01.
constexpr std::int64_t kSeconds1904To1970 = 2'082'844'800;

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// An offset "+02:00", "-0530" or "Z" in seconds east of UTC; nothing when s is not one.
std::optional<std::int64_t> utc_offset(std::string_view s) {
    if (s == "Z") return 0;
    int h = 0, m = 0;
    if (s.size() < 3 || (s[0] != '+' && s[0] != '-') || !digits(s, 1, 2, h)) return std::nullopt;
    const std::size_t minutes_at = s.size() > 3 && s[3] == ':' ? 4 : 3;
    if (s.size() > 3 && !digits(s, minutes_at, 2, m)) return std::nullopt;
    if (h > 23 || m > 59) return std::nullopt;
    return (s[0] == '-' ? -1 : 1) * std::int64_t{h * 3600 + m * 60};
}

// EXIF's "YYYY:MM:DD HH:MM:SS", with the sub-second digits and the offset of their own tags.
FileTime exif_text_time(std::string_view text, std::string_view subseconds, std::string_view offset) {
    CivilTime c;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return {};
    c.year = y;
    c.month = static_cast<unsigned>(mo);
    c.day = static_cast<unsigned>(d);
    c.hour = static_cast<unsigned>(h);
    c.minute = static_cast<unsigned>(mi);
    c.second = static_cast<unsigned>(s);
    std::uint32_t scale = FileTime::kTicksPerSecond / 10;
    for (const char ch : subseconds) {
        if (ch < '0' || ch > '9') break;
        c.ticks += static_cast<std::uint32_t>(ch - '0') * scale;
        scale /= 10;
    }
    const FileTime wall = FileTime::from_civil(c);
    const auto east = utc_offset(offset);
    return east ? wall.plus_seconds(-*east) : wall;
}

// A PDF date "D:YYYYMMDDHHmmSSOHH'mm'"; everything after the year may be left out, and without
// O the time is read as UTC.
FileTime pdf_text_time(std::string_view s) {
    if (s.rfind("D:", 0) == 0) s.remove_prefix(2);
    int parts[6] = {0, 1, 1, 0, 0, 0};
    const std::size_t widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        int v = 0;
        if (!digits(s, at, widths[i], v)) {
            if (i == 0) return {};
            break;
        }
        parts[i] = v;
        at += widths[i];
    }
    CivilTime c;
    c.year = parts[0];
    c.month = static_cast<unsigned>(parts[1]);
    c.day = static_cast<unsigned>(parts[2]);
    c.hour = static_cast<unsigned>(parts[3]);
    c.minute = static_cast<unsigned>(parts[4]);
    c.second = static_cast<unsigned>(parts[5]);
    const FileTime wall = FileTime::from_civil(c);
    std::int64_t east = 0;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int h = 0, m = 0;
        if (digits(s, at + 1, 2, h)) {
            const std::size_t minutes_at = at + 3 < s.size() && s[at + 3] == '\'' ? at + 4 : at + 3;
            digits(s, minutes_at, 2, m);
            east = (s[at] == '-' ? -1 : 1) * std::int64_t{h * 3600 + m * 60};
        }
    }
    return wall.plus_seconds(-east);
}

// The EXIF tags a date is taken from, by preference.
struct ExifDates {
    std::string original, original_subseconds, original_offset;
    std::string digitized, digitized_subseconds, digitized_offset;
    std::string modified, modified_subseconds, modified_offset;

    FileTime best() const {
        if (const FileTime t = exif_text_time(original, original_subseconds, original_offset); t.known()) return t;
        if (const FileTime t = exif_text_time(digitized, digitized_subseconds, digitized_offset); t.known()) return t;
        return exif_text_time(modified, modified_subseconds, modified_offset);
    }
};

// The EXIF dates of the TIFF structure at `base` (its byte-order mark): the first directory's
// DateTime and the EXIF directory's DateTimeOriginal and DateTimeDigitized, with their offset
// and sub-second tags. Offsets inside count from base.
class ExifReader {
public:
    ExifReader(StructureReader& in, std::uint64_t base) : in_(in), base_(base) {}

    FileTime date() {
        const auto order = in_.u16le(base_);
        if (!order || (*order != 0x4949 && *order != 0x4D4D)) return {};
        big_ = *order == 0x4D4D;
        const auto magic = in_.uint(base_ + 2, 2, big_);
        const auto first = in_.uint(base_ + 4, 4, big_);
        if (!magic || *magic != 42 || !first) return {};
        ExifDates dates;
        std::uint64_t exif = 0;
        directory(*first, dates, &exif);
        if (exif != 0 && exif != *first) directory(exif, dates, nullptr);
        return dates.best();
    }

private:
    // An ASCII value (type 2) of the entry at e, without its terminating zeros.
    std::string text(std::uint64_t e, std::uint64_t count) {
        if (count == 0 || count > 64) return {};
        Bytes b;
        const std::uint64_t at = count <= 4 ? e + 8 : base_ + in_.uint(e + 8, 4, big_).value_or(0);
        if (!in_.bytes(at, count, b)) return {};
        std::string s(b.begin(), b.end());
        while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
        return s;
    }

    void directory(std::uint64_t offset, ExifDates& dates, std::uint64_t* exif_pointer) {
        const std::uint64_t at = base_ + offset;
        const auto count = in_.uint(at, 2, big_);
        if (!count || *count == 0 || *count > kMaxTiffEntries) return;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const std::uint64_t e = at + 2 + 12 * i;
            const auto tag = in_.uint(e, 2, big_);
            const auto type = in_.uint(e + 2, 2, big_);
            const auto n = in_.uint(e + 4, 4, big_);
            if (!tag || !type || !n) return;
            if (*tag == 0x8769 && exif_pointer && (*type == 4 || *type == 13)) {
                *exif_pointer = in_.uint(e + 8, 4, big_).value_or(0);
                continue;
            }
            if (*type != 2) continue;
            switch (*tag) {
            case 0x0132: dates.modified = text(e, *n); break;
            case 0x9003: dates.original = text(e, *n); break;
            case 0x9004: dates.digitized = text(e, *n); break;
            case 0x9010: dates.modified_offset = text(e, *n); break;
            case 0x9011: dates.original_offset = text(e, *n); break;
            case 0x9012: dates.digitized_offset = text(e, *n); break;
            case 0x9290: dates.modified_subseconds = text(e, *n); break;
            case 0x9291: dates.original_subseconds = text(e, *n); break;
            case 0x9292: dates.digitized_subseconds = text(e, *n); break;
            default: break;
            }
        }
    }

    StructureReader& in_;
    std::uint64_t base_;
    bool big_ = false;
};

// A JPEG's EXIF: the APP1 segment that starts with "Exif\0\0", before the first scan.
FileTime jpeg_date(StructureReader& in) {
    std::uint64_t p = 2;
    const std::uint64_t end = std::min(in.size(), kJpegHeadBytes);
    while (p + 4 <= end) {
        const auto marker = in.u16be(p);
        const auto length = in.u16be(p + 2);
        if (!marker || !length || (*marker >> 8) != 0xFF || *marker == 0xFFDA || *length < 2) return {};
        if (*marker == 0xFFE1 && in.matches(p + 4, {'E', 'x', 'i', 'f', 0, 0})) return ExifReader(in, p + 10).date();
        p += 2 + *length;
    }
    return {};
}

// One ISO base media box: where its contents start and where it ends.
struct Box {
    std::uint8_t type[4] = {};
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    bool is(const char* t) const { return std::equal(type, type + 4, t); }
};

// The boxes from `from` to `to`, each passed to visit until it returns true (that box is
// returned).
template <class Visit>
std::optional<Box> find_box(StructureReader& in, std::uint64_t from, std::uint64_t to, Visit visit) {
    std::uint64_t p = from;
    for (unsigned n = 0; n < kMaxBoxes && p + 8 <= to; ++n) {
        const auto size32 = in.u32be(p);
        Box box;
        if (!size32 || !in.read(p + 4, 4, box.type)) return std::nullopt;
        std::uint64_t size = *size32;
        std::uint64_t header = 8;
        if (size == 1) {
            const auto size64 = in.u64be(p + 8);
            if (!size64) return std::nullopt;
            size = *size64;
            header = 16;
        } else if (size == 0) {
            size = to - p;
        }
        if (size < header || size > to - p) return std::nullopt;
        box.body = p + header;
        box.end = p + size;
        if (visit(box)) return box;
        p = box.end;
    }
    return std::nullopt;
}

std::optional<Box> find_box(StructureReader& in, std::uint64_t from, std::uint64_t to, const char* type) {
    return find_box(in, from, to, [type](const Box& b) { return b.is(type); });
}

// An MP4 or QuickTime file's movie header: moov/mvhd's creation time, seconds since 1904 in UTC.
FileTime movie_date(StructureReader& in) {
    const auto moov = find_box(in, 0, in.size(), "moov");
    if (!moov) return {};
    const auto mvhd = find_box(in, moov->body, moov->end, "mvhd");
    if (!mvhd) return {};
    const auto version = in.u8(mvhd->body);
    if (!version) return {};
    const auto created = in.uint(mvhd->body + 4, *version == 1 ? 8 : 4, true);
    // 0 is a time never set; anything past 2^40 seconds is no date at all.
    if (!created || *created == 0 || *created > (1ULL << 40)) return {};
    return FileTime::from_unix(static_cast<std::int64_t>(*created) - kSeconds1904To1970);
}

// A HEIF image's EXIF item: found by its type in meta/iinf, placed by meta/iloc; its data starts
// with the offset of the TIFF header after those four bytes.
FileTime heif_date(StructureReader& in) {
    const auto meta = find_box(in, 0, in.size(), "meta");
    if (!meta) return {};
    const std::uint64_t children = meta->body + 4;  // a full box: version and flags first
    std::optional<std::uint64_t> exif_item;
    const auto iinf = find_box(in, children, meta->end, "iinf");
    if (!iinf) return {};
    const auto iinf_version = in.u8(iinf->body);
    if (!iinf_version) return {};
    const std::uint64_t entries = iinf->body + 4 + (*iinf_version == 0 ? 2 : 4);
    find_box(in, entries, iinf->end, [&](const Box& b) {
        if (!b.is("infe")) return false;
        const auto v = in.u8(b.body);
        if (!v || *v < 2) return false;
        const std::uint64_t id_at = b.body + 4;
        const auto id = in.uint(id_at, *v == 2 ? 2 : 4, true);
        const std::uint64_t type_at = id_at + (*v == 2 ? 2 : 4) + 2;
        if (id && in.matches(type_at, {'E', 'x', 'i', 'f'})) {
            exif_item = *id;
            return true;
        }
        return false;
    });
    if (!exif_item) return {};

    const auto iloc = find_box(in, children, meta->end, "iloc");
    if (!iloc) return {};
    const auto version = in.u8(iloc->body);
    const auto sizes = in.u16be(iloc->body + 4);
    if (!version || *version > 2 || !sizes) return {};
    const unsigned offset_size = *sizes >> 12, length_size = (*sizes >> 8) & 0xF, base_size = (*sizes >> 4) & 0xF;
    const unsigned index_size = *version >= 1 ? *sizes & 0xF : 0;
    std::uint64_t p = iloc->body + 6;
    const auto count = in.uint(p, *version < 2 ? 2 : 4, true);
    if (!count) return {};
    p += *version < 2 ? 2 : 4;
    const auto field = [&](unsigned width) -> std::optional<std::uint64_t> {
        if (width == 0) return 0;
        const auto v = in.uint(p, width, true);
        p += width;
        return v;
    };
    // Fields may be 0 bytes wide, so the walk is bounded by the number of extents, not by reads.
    std::uint64_t extents_seen = 0;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(*count, kMaxBoxes); ++i) {
        const auto id = field(*version < 2 ? 2 : 4);
        std::uint64_t method = 0;
        if (*version >= 1) method = field(2).value_or(0xFFFF) & 0xF;
        const auto reference = field(2);
        const auto base = field(base_size);
        const auto extents = field(2);
        if (!id || !reference || !base || !extents || (extents_seen += *extents) > kMaxBoxes) return {};
        std::optional<std::uint64_t> first_offset;
        for (std::uint64_t k = 0; k < *extents; ++k) {
            field(index_size);
            const auto offset = field(offset_size);
            const auto length = field(length_size);
            if (!offset || !length) return {};
            if (k == 0) first_offset = *base + *offset;
        }
        // Only data in the file itself (method 0, no other data reference) can be read here.
        if (*id != *exif_item) continue;
        if (method != 0 || *reference != 0 || !first_offset) return {};
        const auto tiff_offset = in.u32be(*first_offset);
        if (!tiff_offset) return {};
        return ExifReader(in, *first_offset + 4 + *tiff_offset).date();
    }
    return {};
}

// The text of a literal "( ... )" or hex "< ... >" PDF string at p (UTF-16 hex strings with a
// byte-order mark keep their ASCII characters).
std::string pdf_string(StructureReader& in, std::uint64_t p) {
    Bytes b;
    const std::uint64_t n = std::min<std::uint64_t>(128, in.size() - std::min(in.size(), p));
    if (!in.bytes(p, n, b)) return {};
    std::size_t i = 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\r' || b[i] == '\n' || b[i] == '\t')) ++i;
    if (i >= b.size()) return {};
    std::string out;
    if (b[i] == '(') {
        for (++i; i < b.size() && b[i] != ')'; ++i) out += static_cast<char>(b[i]);
        return out;
    }
    if (b[i] != '<') return {};
    std::string hex;
    for (++i; i < b.size() && b[i] != '>'; ++i)
        if (std::isxdigit(b[i])) hex += static_cast<char>(b[i]);
    Bytes raw;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) raw.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    const bool utf16 = raw.size() >= 2 && raw[0] == 0xFE && raw[1] == 0xFF;
    for (std::size_t k = utf16 ? 3 : 0; k < raw.size(); k += utf16 ? 2 : 1) out += static_cast<char>(raw[k]);
    return out;
}

// A PDF's CreationDate: in the document information dictionary, which writers put near the
// start or near the end, or else the XMP metadata's CreateDate.
FileTime pdf_date(StructureReader& in) {
    const std::string key = "/CreationDate";
    const Bytes pattern(key.begin(), key.end());
    const std::uint64_t tail = in.size() > kPdfSearchBytes ? in.size() - kPdfSearchBytes : 0;
    for (const auto& [from, to] : {std::pair{std::uint64_t{0}, std::min(in.size(), kPdfSearchBytes)},
                                  std::pair{std::max(tail, kPdfSearchBytes), in.size()}}) {
        if (const auto at = in.find(pattern, from, to))
            if (const FileTime t = pdf_text_time(pdf_string(in, *at + key.size())); t.known()) return t;
    }
    const std::string xmp = "xmp:CreateDate";
    if (const auto at = in.find(Bytes(xmp.begin(), xmp.end()), 0, std::min(in.size(), kPdfSearchBytes))) {
        Bytes b;
        const std::uint64_t from = *at + xmp.size();
        if (in.bytes(from, std::min<std::uint64_t>(48, in.size() - from), b)) {
            std::string s(b.begin(), b.end());
            const std::size_t start = s.find_first_of(">\"");
            const std::size_t stop = start == std::string::npos ? start : s.find_first_of("<\"", start + 1);
            if (stop != std::string::npos)
                if (const auto t = parse_date_text(s.substr(start + 1, stop - start - 1))) return *t;
        }
    }
    return {};
}

// The bytes of a stored or deflated member of the ZIP file, found by name through the central
// directory of the end record in the last 64 KiB; nothing when it is missing or too large.
std::optional<std::string> zip_member(StructureReader& in, const std::string& wanted) {
    const std::uint64_t search_from = in.size() > 65'557 ? in.size() - 65'557 : 0;
    const auto record = in.find({'P', 'K', 5, 6}, search_from, in.size());
    if (!record) return std::nullopt;
    const auto entries = in.u16le(*record + 10);
    const auto directory = in.u32le(*record + 16);
    if (!entries || !directory || *directory >= *record) return std::nullopt;
    std::uint64_t p = *directory;
    Bytes b;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*entries, kMaxBoxes); ++i) {
        if (!in.matches(p, {'P', 'K', 1, 2})) return std::nullopt;
        const auto method = in.u16le(p + 10);
        const auto packed = in.u32le(p + 20);
        const auto unpacked = in.u32le(p + 24);
        const auto n = in.u16le(p + 28), x = in.u16le(p + 30), c = in.u16le(p + 32);
        const auto local = in.u32le(p + 42);
        if (!method || !packed || !unpacked || !n || !x || !c || !local || !in.bytes(p + 46, *n, b)) return std::nullopt;
        p += 46ULL + *n + *x + *c;
        if (std::string(b.begin(), b.end()) != wanted) continue;
        if ((*method != 0 && *method != 8) || *packed > kMaxXmlBytes || *unpacked > kMaxXmlBytes) return std::nullopt;
        const auto local_n = in.u16le(*local + 26), local_x = in.u16le(*local + 28);
        if (!in.matches(*local, {'P', 'K', 3, 4}) || !local_n || !local_x) return std::nullopt;
        Bytes data;
        if (!in.bytes(*local + 30ULL + *local_n + *local_x, *packed, data)) return std::nullopt;
        if (*method == 0) return std::string(data.begin(), data.end());
        std::string out(*unpacked, '\0');
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
        z.next_in = data.data();
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_FINISH);
        const auto produced = out.size() - z.avail_out;
        inflateEnd(&z);
        if (status != Z_STREAM_END) return std::nullopt;
        out.resize(produced);
        return out;
    }
    return std::nullopt;
}

// The text of the first element `tag` ("dcterms:created") of an XML document.
std::string xml_element(const std::string& xml, const std::string& tag) {
    const std::size_t open = xml.find("<" + tag);
    if (open == std::string::npos) return {};
    const std::size_t after = open + 1 + tag.size();
    if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ')) return {};
    const std::size_t start = xml.find('>', after);
    const std::size_t stop = start == std::string::npos ? start : xml.find('<', start);
    if (stop == std::string::npos) return {};
    std::string text = xml.substr(start + 1, stop - start - 1);
    const auto space = [](char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; };
    while (!text.empty() && space(text.back())) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    return std::string(first, text.end());
}

// A document's creation date from one of its ZIP members, falling back to its last modification.
FileTime zip_document_date(StructureReader& in, const std::string& member, const std::string& created,
                           const std::string& modified) {
    const auto xml = zip_member(in, member);
    if (!xml) return {};
    for (const std::string* tag : {&created, &modified})
        if (const auto t = parse_date_text(xml_element(*xml, *tag))) return *t;
    return {};
}

bool one_of(const std::string& type, std::initializer_list<const char*> types) {
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

}  // namespace

FileTime read_content_date(dal::IBlockSource& source, std::uint32_t sector_size, const CarvedFile& file) {
    CarveReader reader(source, sector_size);
    return read_content_date(reader, file);
}

FileTime read_content_date(CarveReader& reader, const CarvedFile& file) {
    const std::string& type = file.type;
    StructureReader in(reader, file.offset, file.offset + file.length, kBudget);
    if (type == "jpeg") return jpeg_date(in);
    if (one_of(type, {"tiff", "dng", "cr2", "nef", "arw", "pef"})) return ExifReader(in, 0).date();
    if (one_of(type, {"heic", "heif", "avif"})) return heif_date(in);
    if (one_of(type, {"mp4", "mov", "m4v", "m4a", "3gp", "3g2", "cr3"})) return movie_date(in);
    if (type == "pdf") return pdf_date(in);
    if (one_of(type, {"docx", "xlsx", "pptx"}))
        return zip_document_date(in, "docProps/core.xml", "dcterms:created", "dcterms:modified");
    if (one_of(type, {"odt", "ods", "odp", "odg"}))
        return zip_document_date(in, "meta.xml", "meta:creation-date", "dc:date");
    return {};
}

}  // namespace tarnvik::scan
