// The dates carved files give for themselves, from files made by real tools (exiftool,
// ImageMagick, ffmpeg, Ghostscript, zip archives laid out as Office and OpenDocument write
// them), planted in an image and found by the sweep; files without a date stay without one.
#include <gtest/gtest.h>

#include <map>

#include "deep/ContentDate.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::read_file_bytes;
using testkit::run_or_fail;
using testkit::shell_quote;
using testkit::TempDir;

// Paths go into command lines as text, so each is quoted here to stay one shell word even if the
// temporary folder's name holds a space.
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// A zip of the members in order, deflated, made by Python's zipfile as the writers lay them out.
bool make_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& members,
              bool stored_mimetype) {
    // The archive path, member names and texts become Python literals through shell_quote, so they
    // must read the same under both languages' rules. A backslash, for one, starts an escape in a
    // Python literal.
    std::string script = "import zipfile\nz = zipfile.ZipFile(" + shell_quote(path.string()) +
                         ", 'w', zipfile.ZIP_DEFLATED)\n";
    for (const auto& [name, text] : members) {
        // OpenDocument wants its mimetype member uncompressed, so that the type can be read
        // straight from the archive's first bytes.
        const bool stored = stored_mimetype && name == "mimetype";
        // Given a ZipInfo, writestr ignores the archive's default compression, so the method is
        // passed for each member. The fixed 2020 entry time matches no expected date: a reader
        // that took it for the content date would fail.
        script += "z.writestr(zipfile.ZipInfo(" + shell_quote(name) + ", (2020, 1, 1, 0, 0, 0)), " + shell_quote(text) +
                  (stored ? ", zipfile.ZIP_STORED" : ", zipfile.ZIP_DEFLATED") + ")\n";
    }
    // Closing writes the central directory, without which the archive is incomplete.
    script += "z.close()\n";
    testkit::write_file_bytes(path.string() + ".py", Bytes(script.begin(), script.end()));
    return run_or_fail("python3 " + q(path.string() + ".py"));
}

// One row of the expectations: the name finds the file on disk and labels failures, the other two
// are compared exactly with what the sweep reports.
struct Dated {
    std::string file;
    std::string type;          // as carved
    std::string content_date;  // RFC 3339, or "" for none
};

}  // namespace

TEST(ContentDate, PhotosFilmsAndDocumentsAreDatedByTheirContent) {
    TARNVIK_REQUIRE_TOOLS("convert", "exiftool", "ffmpeg", "gs", "python3");
    TempDir dir;
    // Only builds the command. Callers join it with && so that tagging runs after the picture
    // exists, and pass tags already quoted for the shell.
    const auto exif = [&](const char* file, const std::string& tags) {
        return "exiftool -q -overwrite_original " + tags + " " + q(dir / file);
    };
    // The options stand after the input, so ffmpeg applies them to the output file. One second at
    // 5 small frames keeps the movie short.
    const auto movie = [&](const char* file, const char* options) {
        return "ffmpeg -loglevel error -f lavfi -i testsrc=duration=1:size=64x48:rate=5 " + std::string(options) +
               " -y " + q(dir / file);
    };
    // 14:30:45 at +02:00 is 12:30:45 UTC, and the sub-second digits are a decimal fraction: 25
    // means .25 s, not 25 ms.
    ASSERT_TRUE(run_or_fail("convert -size 160x120 plasma:fractal " + q(dir / "zoned.jpg") + " && " +
                            exif("zoned.jpg",
                                 "'-DateTimeOriginal=2022:08:15 14:30:45' '-SubSecTimeOriginal=25' "
                                 "'-OffsetTimeOriginal=+02:00'")));
    // Without an offset, as most cameras write it: the camera's clock, read as UTC.
    ASSERT_TRUE(run_or_fail("convert -size 120x90 gradient:red-blue " + q(dir / "camera.jpg") + " && " +
                            exif("camera.jpg", "'-DateTimeOriginal=2019:01:02 03:04:05' '-ModifyDate=2020:01:01 00:00:00'")));
    // Only the last-changed date: the fallback when nothing says when it was taken.
    ASSERT_TRUE(run_or_fail("convert -size 80x60 gradient:green-blue " + q(dir / "edited.jpg") + " && " +
                            exif("edited.jpg", "'-ModifyDate=2018:12:24 18:00:00'")));
    ASSERT_TRUE(run_or_fail("convert -size 80x60 gradient:yellow-red " + q(dir / "bare.jpg")));
    ASSERT_TRUE(run_or_fail("convert -size 64x64 plasma:fractal " + q(dir / "phone.heic") + " && " +
                            exif("phone.heic", "'-DateTimeOriginal=2023:11:12 13:14:15'")));
    ASSERT_TRUE(run_or_fail("convert -size 64x64 plasma:fractal " + q(dir / "scan.tif") + " && " +
                            exif("scan.tif", "'-DateTimeOriginal=2017:06:07 08:09:10'")));
    ASSERT_TRUE(run_or_fail(movie("clip.mp4", "-metadata creation_time=2021-05-06T07:08:09Z")));
    // The last second of a leap day: a slip in the calendar arithmetic would move it to another
    // date.
    ASSERT_TRUE(run_or_fail(movie("clip.mov", "-metadata creation_time=2020-02-29T23:59:59Z")));
    ASSERT_TRUE(run_or_fail(movie("undated.mp4", "")));
    // 05:06:07 at +01'00' must come out as 04:06:07 UTC. The double quotes around the PostScript
    // let its apostrophes through the shell.
    ASSERT_TRUE(run_or_fail("gs -q -sDEVICE=pdfwrite -o " + q(dir / "paper.pdf") +
                            " -c \"[ /CreationDate (D:20180304050607+01'00') /DOCINFO pdfmark showpage\""));
    // Created and modified lie a month apart, so taking the wrong element shows. The joined pieces
    // hold no line break, which the one-line Python literal needs.
    const std::string core =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
        R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
        R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:creator>A</dc:creator>)"
        R"(<dcterms:created xsi:type="dcterms:W3CDTF">2016-02-03T04:05:06Z</dcterms:created>)"
        R"(<dcterms:modified xsi:type="dcterms:W3CDTF">2016-03-03T04:05:06Z</dcterms:modified></cp:coreProperties>)";
    // The date sits in the last member, behind a longer one, and is deflated: it can't be found by
    // searching the raw bytes.
    ASSERT_TRUE(make_zip(dir / "letter.docx",
                         {{"[Content_Types].xml", "<Types/>"},
                          {"_rels/.rels", "<Relationships/>"},
                          {"word/document.xml", "<w:document>" + std::string(5000, 'w') + "</w:document>"},
                          {"docProps/core.xml", core}},
                         false));
    // The mimetype member comes first, as the format asks. The later dc:date is a decoy for the
    // creation date.
    ASSERT_TRUE(make_zip(dir / "notes.odt",
                         {{"mimetype", "application/vnd.oasis.opendocument.text"},
                          {"content.xml", "<office:document-content/>"},
                          {"meta.xml",
                           "<office:document-meta><office:meta><meta:creation-date>2015-01-02T03:04:05.123"
                           "</meta:creation-date><dc:date>2015-02-02T03:04:05</dc:date></office:meta>"
                           "</office:document-meta>"}},
                         true));

    const std::vector<Dated> files = {
        {"zoned.jpg", "jpeg", "2022-08-15T12:30:45.25Z"},
        {"camera.jpg", "jpeg", "2019-01-02T03:04:05Z"},
        {"edited.jpg", "jpeg", "2018-12-24T18:00:00Z"},
        {"bare.jpg", "jpeg", ""},
        {"phone.heic", "heic", "2023-11-12T13:14:15Z"},
        {"scan.tif", "tiff", "2017-06-07T08:09:10Z"},
        {"clip.mp4", "mp4", "2021-05-06T07:08:09Z"},
        {"clip.mov", "mov", "2020-02-29T23:59:59Z"},
        {"undated.mp4", "mp4", ""},  // ffmpeg writes 0: a time never set
        {"paper.pdf", "pdf", "2018-03-04T04:06:07Z"},
        {"letter.docx", "docx", "2016-02-03T04:05:06Z"},
        {"notes.odt", "odt", "2015-01-02T03:04:05.123Z"},  // local time without a zone, read as UTC
    };
    Bytes image = testkit::pseudo_random_bytes(4 << 20, 0xDA7E);
    // Keyed by planted offset, to match carved files to their rows. The pointers stay valid
    // because the vector is const and outlives the map.
    std::map<std::uint64_t, const Dated*> at;
    std::uint64_t offset = 64 * 1024;
    for (const auto& f : files) {
        const Bytes bytes = read_file_bytes(dir / f.file);
        // Keeps each file wholly inside the image; larger or additional samples may need a bigger
        // one.
        ASSERT_LT(offset + bytes.size(), image.size());
        plant(image, offset, bytes);
        at[offset] = &f;
        // Leaves over 60 KiB between files and rounds down to a 4096 boundary. A 10000-byte file
        // at 65536 ends at 75536; adding 65536 gives 141072, rounded to 139264.
        offset = (offset + bytes.size() + 64 * 1024) / 4096 * 4096;
    }
    const DeepScanResult r = sweep_image(image);
    std::size_t seen = 0;
    for (const auto& c : r.carved) {
        const auto it = at.find(c.offset);
        // The filler or a file's inner data may yield carved files of their own; those at other
        // offsets are not judged.
        if (it == at.end()) continue;
        SCOPED_TRACE(it->second->file);
        ++seen;
        EXPECT_EQ(c.type, it->second->type);
        EXPECT_EQ(c.content_date.known() ? rfc3339_utc(c.content_date) : "", it->second->content_date);
    }
    // The loop checks only what was carved, so a planted file the sweep missed shows up here.
    EXPECT_EQ(seen, files.size());
}

// Only the carved bytes are read: a date beyond the file's end is not the file's.
TEST(ContentDate, NothingOutsideTheCarvedFileIsRead) {
    TARNVIK_REQUIRE_TOOLS("ffmpeg");
    TempDir dir;
    // The movie header stands after the media data unless asked to move: cut before it.
    ASSERT_TRUE(run_or_fail("ffmpeg -loglevel error -f lavfi -i testsrc=duration=2:size=64x48:rate=10 "
                            "-metadata creation_time=2021-05-06T07:08:09Z -y " +
                            q(dir / "clip.mp4")));
    const Bytes clip = read_file_bytes(dir / "clip.mp4");
    const std::string moov = "moov";
    // The search finds the box's type word, which follows a 4-byte size, so stepping back 4 gives
    // the start of the box.
    const auto moov_at = std::search(clip.begin(), clip.end(), moov.begin(), moov.end()) - clip.begin() - 4;
    ASSERT_GT(moov_at, 0);
    Bytes image(1 << 20, 0);
    plant(image, 4096, clip);
    testkit::MemoryBlockSource source(image, 512);
    // Filled in by hand, so that the date reader is tested directly, without a sweep choosing the
    // length.
    CarvedFile whole;
    whole.type = "mp4";
    whole.offset = 4096;
    whole.length = clip.size();
    // Shows that the date is readable at full length, so that the failures below come from the one
    // field each changes.
    EXPECT_EQ(rfc3339_utc(read_content_date(source, 512, whole)), "2021-05-06T07:08:09Z");
    CarvedFile cut = whole;
    // The cut ends just before the movie header, which still follows in the image: reading past
    // the length would find the date.
    cut.length = static_cast<std::uint64_t>(moov_at);
    EXPECT_FALSE(read_content_date(source, 512, cut).known());
    // Keeps the full length, movie header included, so only the type can account for the missing
    // date.
    CarvedFile other = whole;
    other.type = "wav";  // a type that keeps no date
    EXPECT_FALSE(read_content_date(source, 512, other).known());
}

}  // namespace tarnvik::scan
