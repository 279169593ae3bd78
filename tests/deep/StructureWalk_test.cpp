// Files made by real tools, one case table per format: carved to their exact end by their
// structure, back to back, cut off by the end of the source, damaged (the table's rule then
// decides, or a weak header is dropped), and holding other formats' headers.
#include "deep/StructureWalk.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "deep/Checksums.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::read_file_bytes;
using testkit::shell_quote;

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

std::uint64_t find_first(const Bytes& b, const std::string& text) {
    return static_cast<std::uint64_t>(std::search(b.begin(), b.end(), text.begin(), text.end()) - b.begin());
}

std::uint64_t find_last(const Bytes& b, const std::string& text) {
    const auto it = std::find_end(b.begin(), b.end(), text.begin(), text.end());
    return static_cast<std::uint64_t>(it - b.begin());
}

// A PDF from Ghostscript with an incremental update appended, as an editor saves one: two
// %%EOF, the file ending after the second and its line break.
Bytes with_incremental_update(Bytes pdf) {
    const std::uint64_t previous_xref = [&] {
        const std::uint64_t at = find_last(pdf, "startxref");
        return std::stoull(std::string(pdf.begin() + static_cast<std::ptrdiff_t>(at + 10), pdf.end()));
    }();
    const std::uint64_t object = pdf.size();
    const std::string update_object = "99 0 obj\n<< /Producer (an editor) >>\nendobj\n";
    const std::uint64_t xref = object + update_object.size();
    char offset[11];
    std::snprintf(offset, sizeof offset, "%010llu", static_cast<unsigned long long>(object));
    const std::string update = update_object + "xref\n99 1\n" + offset + " 00000 n \ntrailer\n<< /Size 100 /Prev " +
                               std::to_string(previous_xref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    append(pdf, text_bytes(update));
    return pdf;
}

// An RTF document as a word processor writes one: nested groups, escaped braces, binary data
// holding a brace.
Bytes rtf_document() {
    std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}{\\info{\\title Braces \\{ and \\}}}\n";
    for (int i = 0; i < 40; ++i) s += "{\\pard\\b Paragraph " + std::to_string(i) + " \\\\ text\\par}\n";
    s += "{\\*\\blob\\bin4 }{}{}";
    s += "}\n";
    return text_bytes(s);
}

void put_le(Bytes& b, std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_vint(Bytes& b, std::uint64_t value) {
    do {
        b.push_back(static_cast<std::uint8_t>((value & 0x7F) | (value > 0x7F ? 0x80 : 0)));
        value >>= 7;
    } while (value);
}

// RAR archives of stored members, block by block as WinRAR lays them out (rar itself is not
// free software, so the tests build them): RAR 4 with its 16-bit header checks, RAR 5 with
// CRC-32 headers and variable-length numbers; each ends with its end-of-archive block.
Bytes rar4_archive(const std::vector<std::pair<std::string, Bytes>>& members) {
    Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    const auto block = [&](std::uint8_t type, std::uint16_t flags, const Bytes& fields) {
        Bytes h = {type};
        put_le(h, flags, 2);
        put_le(h, 7 + fields.size(), 2);
        append(h, fields);
        put_le(out, crc32_update(0, h.data(), h.size()) & 0xFFFF, 2);
        append(out, h);
    };
    block(0x73, 0, Bytes(6, 0));
    for (const auto& [name, data] : members) {
        Bytes f;
        put_le(f, data.size(), 4);  // packed and unpacked size: stored
        put_le(f, data.size(), 4);
        f.push_back(3);  // Unix
        put_le(f, crc32_update(0, data.data(), data.size()), 4);
        put_le(f, 0x5A8E3C21, 4);  // DOS time
        f.push_back(29);
        f.push_back(0x30);  // method: store
        put_le(f, name.size(), 2);
        put_le(f, 0x81A4, 4);
        append(f, text_bytes(name));
        block(0x74, 0x8000, f);
        append(out, data);
    }
    block(0x7B, 0x4000, {});
    return out;
}

Bytes rar5_archive(const std::vector<std::pair<std::string, Bytes>>& members) {
    Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    const auto block = [&](const Bytes& fields) {
        Bytes h;
        put_vint(h, fields.size());
        append(h, fields);
        put_le(out, crc32_update(0, h.data(), h.size()), 4);
        append(out, h);
    };
    block({1, 0, 0});  // main archive header, no flags
    for (const auto& [name, data] : members) {
        Bytes f = {2, 0x02};  // file header with a data area
        put_vint(f, data.size());
        f.push_back(0);  // file flags
        put_vint(f, data.size());
        put_vint(f, 0x1A4);
        f.push_back(0);  // compression: store
        f.push_back(1);  // Unix
        put_vint(f, name.size());
        append(f, text_bytes(name));
        block(f);
        append(out, data);
    }
    block({5, 0, 0});
    return out;
}

// What the carve of a damaged file is: by the table's rule; none, for a weak header whose
// structure is gone; or still the whole file, where the walk does not need the damaged part.
enum class WhenDamaged { TableRule, Dropped, StillWhole };

struct FormatCase {
    const char* type;
    const char* file;                                      // in the corpus
    std::function<std::uint64_t(const Bytes&)> damage_at;  // a byte of the structure, flipped
    WhenDamaged when_damaged;
    // Streams that may follow each other in one file (xz, zstd, lz4, gzip, bzip2): two such
    // files back to back are one valid file, and are carved as one.
    bool concatenates = false;
};

// The corpus: made once per test binary with real tools; formats whose tool is missing are absent.
class Corpus {
public:
    static Corpus& get() {
        static Corpus corpus;
        return corpus;
    }
    const Bytes* file(const std::string& name) const {
        const auto it = files_.find(name);
        return it == files_.end() ? nullptr : &it->second;
    }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    Corpus() {
        const auto d = [&](const char* name) { return q(dir_ / name); };
        testkit::write_file_bytes(dir_ / "data.bin", testkit::pseudo_random_bytes(30000, 7));
        testkit::write_file_bytes(dir_ / "notes.txt", text_bytes(std::string(3000, 'u') + " ustar ustar\n"));
        testkit::write_file_bytes(dir_ / "doc.rtf", rtf_document());
        make("b.png", "convert -size 90x70 gradient:red-blue " + d("b.png"));
        make("a.bmp", "convert -size 61x47 plasma:fractal -type truecolor " + d("a.bmp"));
        make("a.gif", "convert -size 120x90 plasma:fractal -colors 200 " + d("a.gif"));
        make("a.psd", "convert -size 50x40 plasma:fractal " + d("a.psd"));
        make("a.ico", "convert -size 32x32 plasma:fractal " + d("a.ico"));
        make("a.pdf", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + d("a.pdf") +
                          " -c '/Helvetica findfont 20 scalefont setfont 72 720 moveto (carved) show showpage'");
        if (const Bytes* pdf = file("a.pdf")) files_["updated.pdf"] = with_incremental_update(*pdf);
        make("a.7z", "cd " + q(dir_.path()) + " && 7z a -bd -bso0 a.7z data.bin notes.txt");
        make("enscript.rtf", "enscript -q --language=rtf -o " + d("enscript.rtf") + " " + d("notes.txt"));
        make("a.cab", "cd " + q(dir_.path()) + " && gcab -c -z a.cab data.bin notes.txt");
        make("a.ole", "cd " + q(dir_.path()) + " && gsf createole a.ole data.bin notes.txt");
        make("a.xz", "xz -c " + d("data.bin") + " > " + d("a.xz"));
        make("two.xz",
             "xz -c " + d("data.bin") + " > " + d("two.xz") + " && xz -c " + d("notes.txt") + " >> " + d("two.xz"));
        make("a.zst", "zstd -q --check " + d("data.bin") + " -o " + d("a.zst"));
        make("a.lz4", "lz4 -q -BD --content-size " + d("data.bin") + " " + d("a.lz4"));
        make("a.tar", "cd " + q(dir_.path()) + " && tar cf a.tar notes.txt b.png data.bin");
        make("a.sqlite", "sqlite3 " + d("a.sqlite") +
                             " \"create table t(id integer primary key, b blob); "
                             "insert into t(b) values (readfile('" +
                             (dir_ / "b.png").string() +
                             "')); "
                             "insert into t(b) values (readfile('" +
                             (dir_ / "data.bin").string() + "'));\"");
        // Small pages, an index, rows spilling into overflow chains and deleted rows on the
        // freelist; then the header as versions before 3.7.0 leave it: the version its page
        // count was written for differs from the change counter, and the count is 0.
        make("pages.sqlite", "sqlite3 " + d("pages.sqlite") +
                                 " \"pragma page_size=1024; create table t(id integer primary key, b blob, s text); "
                                 "create index ts on t(s); with recursive n(i) as (select 1 union all select i + 1 "
                                 "from n where i < 300) insert into t(b, s) select randomblob(i * 7), "
                                 "printf('%0*d', i % 90 + 10, i) from n; delete from t where id % 4 = 0;\"");
        if (const Bytes* db = file("pages.sqlite")) {
            Bytes stale = *db;
            std::fill(stale.begin() + 28, stale.begin() + 32, 0);
            stale[95] ^= 0x5A;
            files_["stale.sqlite"] = stale;
        }
        make("tone.wav", "sox -n -r 8000 -c 1 -b 16 " + d("tone.wav") + " synth 0.7 sine 440");
        make("a.flac", "flac -s -f " + d("tone.wav") + " -o " + d("a.flac"));
        make("a.ogg", "oggenc -Q " + d("tone.wav") + " -o " + d("a.ogg"));
        make("a.aiff", "sox " + d("tone.wav") + " " + d("a.aiff"));
        const std::string video = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 ";
        make("a.mpg", video + "-f mpeg " + d("a.mpg"));
        make("a.vob", video + "-c:v mpeg2video -f vob " + d("a.vob"));  // no program end code
        make("a.mp4", video + "-c:v mpeg4 " + d("a.mp4"));
        make("a.mov", video + "-c:v mpeg4 " + d("a.mov"));
        make("a.mkv", video + "-c:v mpeg4 " + d("a.mkv"));
        make("a.mp3",
             "ffmpeg -v error -y -f lavfi -i sine=d=0.6 -c:a libmp3lame -id3v2_version 3 -write_id3v1 1 " + d("a.mp3"));
        make("v4.mp3", "ffmpeg -v error -y -f lavfi -i sine=d=0.4 -c:a libmp3lame " + d("v4.mp3"));  // ID3v2.4
        make("a.iso", "mkdir -p " + d("iso") + " && cp " + d("b.png") + " " + d("data.bin") + " " + d("iso") +
                          " && genisoimage -quiet -o " + d("a.iso") + " " + d("iso"));
        make("a.gz", "gzip -c -n " + d("data.bin") + " > " + d("a.gz"));
        make("a.bz2", "bzip2 -c " + d("data.bin") + " > " + d("a.bz2"));
        files_["doc.rtf"] = read_file_bytes(dir_ / "doc.rtf");
        if (const Bytes* png = file("b.png")) {
            const std::vector<std::pair<std::string, Bytes>> members = {{"notes.txt",
                                                                         read_file_bytes(dir_ / "notes.txt")},
                                                                        {"b.png", *png}};
            files_["a4.rar"] = rar4_archive(members);
            files_["a5.rar"] = rar5_archive(members);
        }
        testkit::write_file_bytes(dir_ / "hello.c",
                                  text_bytes(
                                      "static const char note[] = \"carved\";\n"
                                      "int shown(void) { return note[0]; }\nint main(void) { return shown(); }\n"));
        make("a.elf", "gcc -O1 -o " + d("a.elf") + " " + d("hello.c"));
        make("a.exe", "x86_64-w64-mingw32-gcc -O1 -o " + d("a.exe") + " " + d("hello.c"));
        make("a.wasm", "clang --target=wasm32 -nostdlib -O1 -Wl,--no-entry -Wl,--export-all -o " + d("a.wasm") + " " +
                           d("hello.c"));
        testkit::write_file_bytes(dir_ / "Carved.java",
                                  text_bytes(
                                      "public class Carved { static final String S = \"PK\\u0003\\u0004\";\n"
                                      "  public static void main(String[] a) { System.out.println(S + a.length); }"
                                      "\n  int x; long y = 7L; double z = 2.5; }\n"));
        make("Carved.class", "javac -d " + q(dir_.path()) + " " + d("Carved.java"));
        make("a.tif", "convert -size 40x30 gradient:red-blue -compress none " + d("a.tif"));
        make("m.tif", "convert -size 40x30 gradient:green-yellow -define tiff:endian=msb -compress lzw " + d("m.tif"));
        make("a41.mp4", video + "-c:v mpeg4 -brand mp41 " + d("a41.mp4"));
        make("a.webm", video + "-c:v libvpx -b:v 100k " + d("a.webm"));
        make("a.opus", "ffmpeg -v error -y -i " + d("tone.wav") + " -c:a libopus " + d("a.opus"));
    }
    void make(const std::string& name, const std::string& command) {
        if (testkit::run_command(command).exit_code == 0 && std::filesystem::exists(dir_ / name))
            files_[name] = read_file_bytes(dir_ / name);
    }

    testkit::TempDir dir_;
    std::map<std::string, Bytes> files_;
};

const FormatCase kFormats[] = {
    {"bmp", "a.bmp", [](const Bytes&) { return 14; }, WhenDamaged::Dropped},  // the DIB header's size
    // The block after the global colour table.
    {"gif", "a.gif", [](const Bytes& b) { return 13 + ((b[10] & 0x80) ? 3u << ((b[10] & 7) + 1) : 0); },
     WhenDamaged::Dropped},
    {"png", "b.png", [](const Bytes& b) { return b.size() - 1; }, WhenDamaged::TableRule},  // IEND's CRC
    {"psd", "a.psd", [](const Bytes&) { return 4; }, WhenDamaged::Dropped},                 // the version
    {"ico", "a.ico", [](const Bytes&) { return 9; }, WhenDamaged::Dropped},                 // a reserved byte
    {"pdf", "a.pdf", [](const Bytes& b) { return find_last(b, "%%EOF") + 4; }, WhenDamaged::TableRule},
    // The first %%EOF: the update's own still ends the file.
    {"pdf", "updated.pdf", [](const Bytes& b) { return find_first(b, "%%EOF") + 4; }, WhenDamaged::StillWhole},
    // A compound file of two streams (libgsf): no Office stream names it, so the row's type stays.
    {"ole2-doc", "a.ole", [](const Bytes&) { return 28; }, WhenDamaged::TableRule},  // the byte order mark
    {"cab", "a.cab", [](const Bytes&) { return 25; }, WhenDamaged::Dropped},         // the major version
    // As enscript writes it, without the version number after \rtf.
    {"rtf", "enscript.rtf", [](const Bytes& b) { return find_last(b, "}"); }, WhenDamaged::TableRule},
    {"rtf", "doc.rtf", [](const Bytes& b) { return find_last(b, "}"); }, WhenDamaged::TableRule},
    {"7z", "a.7z", [](const Bytes& b) { return b.size() - 2; }, WhenDamaged::TableRule},        // the next header
    {"xz", "a.xz", [](const Bytes& b) { return b.size() - 1; }, WhenDamaged::TableRule, true},  // the footer's magic
    {"xz", "two.xz", [](const Bytes& b) { return b.size() - 1; }, WhenDamaged::TableRule, true},
    {"zstd", "a.zst", [](const Bytes&) { return 4; }, WhenDamaged::TableRule, true},  // the frame header
    {"lz4", "a.lz4", [](const Bytes&) { return 4; }, WhenDamaged::TableRule, true},
    // The first of the two zero blocks at the end.
    {"tar", "a.tar",
     [](const Bytes& b) {
         std::uint64_t last = b.size();
         while (last > 0 && b[last - 1] == 0) --last;
         return (last + 511) / 512 * 512;
     },
     WhenDamaged::TableRule},
    // The change counter: the pages still give the end.
    {"sqlite", "a.sqlite", [](const Bytes&) { return 27; }, WhenDamaged::StillWhole},
    // Page 2's b-tree page type, in a file whose header's page count is stale.
    {"sqlite", "stale.sqlite", [](const Bytes& b) { return b[16] << 8 | b[17]; }, WhenDamaged::TableRule},
    // A byte of the first frame's audio: its CRC-16 fails, and no next frame header follows a
    // chance zero of it. (Damage to the last frame is not told so surely: what follows the file
    // meets a chance zero of the CRC in 1 of 65,536 bytes, within the longest frame.)
    {"flac", "a.flac",
     [](const Bytes& b) {
         std::uint64_t p = 4;
         while (p + 4 <= b.size()) {
             const bool last_block = b[p] & 0x80;
             p += 4 + (std::uint64_t{b[p + 1]} << 16 | std::uint64_t{b[p + 2]} << 8 | b[p + 3]);
             if (last_block) break;
         }
         return p + 20;
     },
     WhenDamaged::TableRule},
    {"ogg", "a.ogg", [](const Bytes& b) { return b.size() - 1; }, WhenDamaged::TableRule},  // the last page
    {"aiff", "a.aiff", [](const Bytes&) { return 12; }, WhenDamaged::Dropped},              // COMM
    {"mpg", "a.mpg", [](const Bytes&) { return 4; }, WhenDamaged::TableRule},               // the first pack header
    // Without an end code, the next recording's first pack (its clock back at the start) ends it.
    {"mpg", "a.vob", [](const Bytes&) { return 4; }, WhenDamaged::TableRule},
    {"mp4", "a.mp4", [](const Bytes& b) { return (b[2] << 8 | b[3]) + 4; }, WhenDamaged::TableRule},  // box 2
    {"mov", "a.mov", [](const Bytes& b) { return (b[2] << 8 | b[3]) + 4; }, WhenDamaged::TableRule},
    {"matroska", "a.mkv", [](const Bytes& b) { return 5 + (b[4] & 0x7F); }, WhenDamaged::TableRule},  // Segment
    {"mp3", "a.mp3",
     [](const Bytes& b) { return 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]); },  // first frame
     WhenDamaged::TableRule},
    {"mp3", "v4.mp3", [](const Bytes& b) { return 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]); },
     WhenDamaged::TableRule},
    {"iso", "a.iso", [](const Bytes&) { return 32768 + 80; }, WhenDamaged::Dropped},                // the volume size
    {"gzip", "a.gz", [](const Bytes& b) { return b.size() - 8; }, WhenDamaged::TableRule, true},    // the CRC
    {"bzip2", "a.bz2", [](const Bytes& b) { return b.size() - 6; }, WhenDamaged::TableRule, true},  // end marker
    {"rar", "a4.rar", [](const Bytes&) { return 7; }, WhenDamaged::TableRule},  // the main header's check
    {"rar", "a5.rar", [](const Bytes&) { return 8; }, WhenDamaged::TableRule},
    {"elf", "a.elf", [](const Bytes&) { return 4; }, WhenDamaged::TableRule},                         // the class byte
    {"exe", "a.exe", [](const Bytes& b) { return b[0x3C] | (b[0x3D] << 8); }, WhenDamaged::Dropped},  // "PE"
    {"java-class", "Carved.class", [](const Bytes&) { return 7; }, WhenDamaged::TableRule},  // the major version
    {"wasm", "a.wasm", [](const Bytes&) { return 8; }, WhenDamaged::TableRule},              // the first section's id
    // The first directory's offset, pointing far beyond the file.
    {"tiff", "a.tif", [](const Bytes& b) { return b[0] == 'I' ? 7 : 4; }, WhenDamaged::TableRule},
    {"tiff", "m.tif", [](const Bytes& b) { return b[0] == 'I' ? 7 : 4; }, WhenDamaged::TableRule},
    {"mp4", "a41.mp4", [](const Bytes& b) { return (b[2] << 8 | b[3]) + 4; }, WhenDamaged::TableRule},
    {"webm", "a.webm", [](const Bytes& b) { return 5 + (b[4] & 0x7F); }, WhenDamaged::TableRule},
    {"opus", "a.opus", [](const Bytes& b) { return b.size() - 1; }, WhenDamaged::TableRule},
};

// The built-in table with every walk switched off: the table's own rules.
DeepScanOptions table_rules_only() {
    DeepScanOptions o = builtin_options();
    for (auto& s : o.signatures) {
        s.structure = StructureKind::None;
        s.structure_required = false;
    }
    return o;
}

const CarvedFile* carved_at(const DeepScanResult& r, std::uint64_t offset) {
    for (const auto& f : r.carved)
        if (f.offset == offset) return &f;
    return nullptr;
}

class StructureWalkFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StructureWalkFormats, CarvedToTheExactEnd) {
    const FormatCase& c = GetParam();
    const Bytes* file = Corpus::get().file(c.file);
    if (!file) GTEST_SKIP() << "the tool that makes " << c.file << " is missing";
    const std::uint64_t size = file->size();
    // Random background; offsets aligned to 4096, to 512, and odd.
    const std::uint64_t a = 8192, b = 3 * 8192 + size / 512 * 512 + 512, odd = b + size + 2 * 8192 + 77;
    const std::uint64_t total = odd + 2 * size + 8192;

    {
        SCOPED_TRACE("one file at each alignment, the last two back to back");
        Bytes image = testkit::pseudo_random_bytes(total, 0xC0FFEE);
        for (std::uint64_t at : {a, b, odd, odd + size}) plant(image, at, *file);
        const DeepScanResult r = sweep_image(image);
        for (std::uint64_t at : {a, b, odd, odd + size}) {
            if (c.concatenates && at == odd + size) continue;
            const CarvedFile* f = carved_at(r, at);
            ASSERT_NE(f, nullptr) << at;
            EXPECT_EQ(f->type, c.type) << at;
            EXPECT_EQ(f->length, c.concatenates && at == odd ? 2 * size : size)
                << at << " " << length_source_name(f->length_source);
        }
        for (const auto& f : r.carved) {  // nothing inside the planted files is carved on its own
            for (std::uint64_t at : {a, b, odd, odd + size})
                EXPECT_FALSE(f.offset > at && f.offset < at + size) << f.type << " at " << f.offset;
        }
    }
    {
        SCOPED_TRACE("cut off by the end of the source: the table's rule");
        Bytes image = testkit::pseudo_random_bytes(a + size / 2 + size % 2, 0xC0FFEE);
        plant(image, a, Bytes(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(size / 2 + size % 2)));
        const DeepScanResult r = sweep_image(image);
        const DeepScanResult table = sweep_image(image, table_rules_only());
        const CarvedFile* f = carved_at(r, a);
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f->length_source, LengthSource::Structure);
        const CarvedFile* t = carved_at(table, a);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(f->length, t->length);
    }
    {
        SCOPED_TRACE("damaged structure");
        Bytes damaged = *file;
        const std::uint64_t at = c.damage_at(damaged);
        ASSERT_LT(at, damaged.size());
        damaged[at] ^= 0xFF;
        Bytes image = testkit::pseudo_random_bytes(a + size + 64 * 1024, 0xC0FFEE);
        plant(image, a, damaged);
        const DeepScanResult r = sweep_image(image);
        const CarvedFile* f = carved_at(r, a);
        if (c.when_damaged == WhenDamaged::Dropped) {
            EXPECT_EQ(f, nullptr);
        } else if (c.when_damaged == WhenDamaged::StillWhole) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->length, size);
        } else {
            ASSERT_NE(f, nullptr);
            EXPECT_NE(f->length_source, LengthSource::Structure);
            const DeepScanResult table = sweep_image(image, table_rules_only());
            const CarvedFile* t = carved_at(table, a);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(f->length, t->length);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, StructureWalkFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Containers holding other formats' headers (a PNG in a tar, in a database, on an ISO image;
// text that says "ustar") are carved once and whole.
// The check values of the CRCs the walks use ("123456789"), whole and fed in two parts.
TEST(StructureWalk, ChecksumsGiveTheirCheckValues) {
    const std::string check = "123456789";
    const auto* b = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(crc32_update(0, b, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(crc32_update(0, b, 4), b + 4, 5), 0xCBF43926u);
    EXPECT_EQ(ogg_crc_update(0, b, 9), 0x89A1897Fu);  // Ogg pages: the MPEG-2 polynomial from a zero start
    EXPECT_EQ(crc8_update(0, b, 9), 0xF4u);           // CRC-8 (FLAC frame headers)
    EXPECT_EQ(crc16_update(0, b, 9), 0xFEE8u);        // CRC-16/BUYPASS (FLAC frames)
}

TEST(StructureWalk, ContainersHoldingOtherHeadersAreCarvedWhole) {
    for (const char* name : {"a.tar", "a.sqlite", "a.iso", "a.7z", "a4.rar", "a5.rar", "Carved.class"}) {
        SCOPED_TRACE(name);
        const Bytes* file = Corpus::get().file(name);
        if (!file) continue;
        Bytes image = testkit::pseudo_random_bytes(file->size() + 3 * 4096, 0xBEEF);
        plant(image, 4096 + 3, *file);
        const DeepScanResult r = sweep_image(image);
        ASSERT_EQ(r.carved.size(), 1u) << r.carved.back().type << " at " << r.carved.back().offset;
        EXPECT_EQ(r.carved[0].offset, 4096u + 3);
        EXPECT_EQ(r.carved[0].length, file->size());
    }
}

// Text and metadata that merely hold a weak header are no files: "ustar" in plain text, an
// icon directory that is not one, "BM" in prose.
TEST(StructureWalk, CandidatesFailingTheirFirstChecksReadLittle) {
    // Text holding a weak header, tar's "ustar" at 257, may hold millions of them: each walk
    // that fails within the first bytes reads about a kilobyte, not a whole piece of 64 KiB.
    std::string text;
    while (text.size() < 256 * 1024) text += "the archive is in ustar format, said the log line again.\n";
    const Bytes image = text_bytes(text);
    testkit::MemoryBlockSource memory(image);
    testkit::FaultInjectingBlockSource counted(memory);
    for (const auto kind : {StructureKind::Tar, StructureKind::Icon, StructureKind::Mp3, StructureKind::Bmp}) {
        counted.clear_requests();
        StructureReader in(counted, 512, 1000, image.size());
        EXPECT_NE(walk_structure(kind, in).result, WalkResult::Ended);
        std::uint64_t bytes = 0;
        for (const auto& r : counted.requests()) bytes += r.length;
        EXPECT_LE(bytes, 2048u) << static_cast<int>(kind);
    }
}

TEST(StructureWalk, WeakHeadersWithoutTheirStructureAreNotCarved) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + ": ustar, BM and GIF89a in prose; ID3 too.\n";
    Bytes image = text_bytes(text);
    image.resize(image.size() + 4096, 0);
    plant(image, image.size() - 2048, Bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 7, 1, 0, 32, 0, 0, 1, 0, 0, 22, 0, 0, 0});
    EXPECT_EQ(sweep_image(image).carved, std::vector<CarvedFile>{});
}

// A walk's reads are bounded whatever the data claims: a tar whose members all say size 0,
// across a window of 64 MiB, stops at the read budget.
TEST(StructureWalk, ReadsPerWalkAreBounded) {
    Bytes header(512, 0);
    const std::string name = "file";
    std::copy(name.begin(), name.end(), header.begin());
    const std::string size = "00000000000";
    std::copy(size.begin(), size.end(), header.begin() + 124);
    std::copy_n("ustar", 5, header.begin() + 257);
    std::uint64_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : header[static_cast<std::size_t>(i)];
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06llo", static_cast<unsigned long long>(sum));
    std::copy_n(checksum, 7, header.begin() + 148);
    Bytes image;
    while (image.size() < 64 * kBlockSize * 16) append(image, header);  // 4 MiB of members, no end
    testkit::MemoryBlockSource memory(image);
    testkit::FaultInjectingBlockSource counted(memory);
    ReadBudget budget;
    budget.reads = 8;
    StructureReader in(counted, 512, 0, image.size(), budget);
    EXPECT_EQ(walk_structure(StructureKind::Tar, in).result, WalkResult::Unfinished);
    EXPECT_LE(counted.requests().size(), 8u);
    EXPECT_EQ(in.reads(), 8u);
}

// The name a carved container gets from its content.
TEST(StructureWalk, ContainersAreNamedByTheirContent) {
    TARNVIK_REQUIRE_TOOLS("zip");
    const auto& dir = Corpus::get().dir();
    struct Named {
        const char* file;
        const char* setup;
        const char* type;
    } cases[] = {
        {"d.docx",
         "mkdir -p x/word && echo '<Types/>' > 'x/[Content_Types].xml' && echo '<w/>' > x/word/document.xml "
         "&& cd x && zip -q -r ../d.docx '[Content_Types].xml' word",
         "docx"},
        {"s.xlsx",
         "mkdir -p y/xl && echo '<Types/>' > 'y/[Content_Types].xml' && echo '<s/>' > y/xl/workbook.xml "
         "&& cd y && zip -q -r ../s.xlsx '[Content_Types].xml' xl",
         "xlsx"},
        {"t.odt",
         "mkdir -p z && printf 'application/vnd.oasis.opendocument.text' > z/mimetype && echo '<c/>' > "
         "z/content.xml && cd z && zip -q -0 -X ../t.odt mimetype && zip -q -X ../t.odt content.xml",
         "odt"},
        {"b.epub",
         "mkdir -p e && printf 'application/epub+zip' > e/mimetype && echo '<c/>' > e/c.xhtml && cd e && "
         "zip -q -0 -X ../b.epub mimetype && zip -q -X ../b.epub c.xhtml",
         "epub"},
        {"a.jar",
         "mkdir -p j/META-INF && printf 'Manifest-Version: 1.0\\n' > j/META-INF/MANIFEST.MF && cd j && "
         "zip -q -r ../a.jar META-INF",
         "jar"},
        {"p.zip", "cd . && zip -q p.zip notes.txt", "zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(testkit::run_or_fail("cd " + q(dir) + " && " + c.setup));
        const Bytes file = read_file_bytes(dir / c.file);
        Bytes image = testkit::pseudo_random_bytes(file.size() + 8192, 0xD0C);
        plant(image, 4096, file);
        const DeepScanResult r = sweep_image(image);
        const CarvedFile* f = carved_at(r, 4096);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->extension, std::string(".") + c.type);
        EXPECT_EQ(f->length, file.size());
    }
}

}  // namespace
}  // namespace tarnvik::scan
