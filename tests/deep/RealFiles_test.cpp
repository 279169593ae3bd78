// Files made by real tools, planted into a pseudo-random image: each is carved at its offset,
// with its exact length where its row has a footer, a length field or a structure walk.
#include <gtest/gtest.h>

#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::read_file_bytes;
using testkit::run_or_fail;
using testkit::shell_quote;
using testkit::TempDir;

// One file to hide in the image, and also what is expected back: image_with() writes the bytes at
// the offset, sweep_image() carves the image, and carved_at() looks the result up by the same
// offset to compare its type and length.
struct Planted {
    std::string type;
    std::uint64_t offset;
    Bytes bytes;
};

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// Returns a pointer into r.carved, so r must outlive it. It is null when nothing was carved at
// exactly this offset, which is why callers assert before using it.
const CarvedFile* carved_at(const DeepScanResult& r, std::uint64_t offset) {
    for (const auto& f : r.carved)
        if (f.offset == offset) return &f;
    return nullptr;
}

// The size must leave room for the last file. The filler has a fixed seed, so runs are repeatable;
// the tests also count the carved files, so a new seed or size could add a chance find in the
// noise and break that count.
Bytes image_with(const std::vector<Planted>& files, std::size_t size) {
    Bytes image = testkit::pseudo_random_bytes(size, 0x5EED);
    for (const auto& f : files) plant(image, f.offset, f.bytes);
    return image;
}

TEST(RealFiles, FilesWithAFooterOrALengthFieldAreCarvedExactly) {
    TARNVIK_REQUIRE_TOOLS("convert", "zip", "unzip", "sox", "exiftool");
    TempDir dir;
    ASSERT_TRUE(run_or_fail("convert -size 200x150 plasma:fractal " + q(dir / "a.jpg")));
    ASSERT_TRUE(run_or_fail("convert -size 120x90 gradient:red-blue " + q(dir / "b.png")));
    // A camera-style photo: an EXIF thumbnail (a JPEG of its own) inside APP1.
    ASSERT_TRUE(run_or_fail("convert -size 320x240 plasma:fractal " + q(dir / "photo.jpg") + " && convert " +
                            q(dir / "photo.jpg") + " -resize 80x60 " + q(dir / "thumb.jpg") +
                            " && exiftool -q -overwrite_original '-ThumbnailImage<=" + (dir / "thumb.jpg").string() +
                            "' " + q(dir / "photo.jpg")));
    testkit::write_file_bytes(dir / "notes.txt", text_bytes(std::string(5000, 'n') + "\nend\n"));
    testkit::write_file_bytes(dir / "noise.bin", testkit::pseudo_random_bytes(3000, 9));
    // zip -z reads the archive comment from standard input, hence the printf. The comment lies
    // behind the end record, so a carve that stopped at the footer bytes or at the fixed part of
    // that record would be too short.
    ASSERT_TRUE(run_or_fail("cd " + q(dir.path()) +
                            " && printf 'an archive comment\\n' | zip -q -z archive.zip notes.txt noise.bin"));
    ASSERT_TRUE(run_or_fail("sox -n -r 8000 -c 1 " + q(dir / "tone.wav") + " synth 0.2 sine 440"));

    const Bytes photo = read_file_bytes(dir / "photo.jpg");
    const Bytes thumb = read_file_bytes(dir / "thumb.jpg");
    // Looks for bytes 2 to 39 of the thumbnail inside the photo. The embedded JPEG brings its own
    // FF D9, the footer of the jpeg rows, so a carve that ended at the first footer would cut the
    // photo short.
    ASSERT_NE(std::search(photo.begin(), photo.end(), thumb.begin() + 2, thumb.begin() + 40), photo.end())
        << "exiftool did not embed the thumbnail";

    // The PNG starts at 524800, a multiple of 512 but not of 4096, so a file that is not aligned
    // to 4096 bytes is covered as well.
    const std::vector<Planted> files = {
        {"jpeg", 64 * 1024, read_file_bytes(dir / "a.jpg")},
        {"png", 512 * 1024 + 512, read_file_bytes(dir / "b.png")},
        {"zip", 1024 * 1024, read_file_bytes(dir / "archive.zip")},
        {"wav", 1536 * 1024, read_file_bytes(dir / "tone.wav")},
        {"jpeg", 2048 * 1024, photo},
    };
    const Bytes image = image_with(files, 3 * 1024 * 1024);
    const DeepScanResult r = sweep_image(image);
    for (const auto& f : files) {
        SCOPED_TRACE(f.type + " at " + std::to_string(f.offset));
        const CarvedFile* c = carved_at(r, f.offset);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, f.type);
        EXPECT_EQ(c->length, f.bytes.size());
        // The png and zip rows name a structure walk too, yet their length is expected to be
        // credited to the footer.
        EXPECT_EQ(c->length_source, f.type == "wav" ? LengthSource::SizeField : LengthSource::Footer);
    }
    // Also catches files carved out of other files: the thumbnail inside the photo, or the second
    // member of the archive, which has a local header of its own.
    EXPECT_EQ(r.carved.size(), files.size()) << "nothing else in the image";

    // The carved ZIP is a whole archive.
    const CarvedFile* zip = carved_at(r, 1024 * 1024);
    ASSERT_NE(zip, nullptr);
    testkit::write_file_bytes(dir / "carved.zip",
                              Bytes(image.begin() + static_cast<std::ptrdiff_t>(zip->offset),
                                    image.begin() + static_cast<std::ptrdiff_t>(zip->offset + zip->length)));
    // unzip -t reads the members and checks their CRCs, so this tests the carved bytes and not
    // only their number.
    EXPECT_TRUE(run_or_fail("unzip -tq " + q(dir / "carved.zip")));
}

TEST(RealFiles, FootlessFilesEndWhereTheirStructureEnds) {
    TARNVIK_REQUIRE_TOOLS("convert", "sqlite3", "xz", "zstd", "7z");
    TempDir dir;
    ASSERT_TRUE(run_or_fail("convert -size 160x120 plasma:fractal " + q(dir / "a.jpg")));
    ASSERT_TRUE(run_or_fail("convert -size 100x80 gradient:green-yellow " + q(dir / "b.png")));
    ASSERT_TRUE(run_or_fail("sqlite3 " + q(dir / "db.sqlite") +
                            " 'create table t(id integer primary key, name text); "
                            "insert into t(name) values (\"one\"), (\"two\"), (\"three\");'"));
    testkit::write_file_bytes(dir / "data.bin", testkit::pseudo_random_bytes(20000, 3));
    // -k makes xz keep data.bin, which zstd and 7z still have to read.
    ASSERT_TRUE(run_or_fail("cd " + q(dir.path()) +
                            " && xz -k data.bin && zstd -q data.bin -o data.zst && "
                            "7z a -bd -bso0 data.7z data.bin"));

    const Bytes jpeg = read_file_bytes(dir / "a.jpg");
    const Bytes png = read_file_bytes(dir / "b.png");
    // Each footerless file, then (after some slack) a JPEG or PNG at the next 4096 boundary: the
    // slack is not part of the file.
    const std::vector<std::pair<std::string, std::string>> footless = {{"sqlite", "db.sqlite"},
                                                                       {"xz", "data.bin.xz"},
                                                                       {"zstd", "data.zst"},
                                                                       {"7z", "data.7z"}};
    std::vector<Planted> files;
    std::uint64_t at = 128 * 1024;
    for (std::size_t i = 0; i < footless.size(); ++i) {
        const Bytes bytes = read_file_bytes(dir / footless[i].second);
        files.push_back({footless[i].first, at, bytes});
        // Rounds up and then skips one more block, which leaves 4097 to 8192 bytes of slack. With
        // at = 131072 and 20000 bytes the file ends at 151072; (151072 + 4096) / 4096 is 37, and
        // 37 * 4096 + 4096 gives 155648, so the slack is 4576 bytes.
        const std::uint64_t next = (at + bytes.size() + 4096) / 4096 * 4096 + 4096;
        files.push_back({i % 2 ? "png" : "jpeg", next, i % 2 ? png : jpeg});
        // The JPEG or PNG must be smaller than these 256 KiB, or the next footerless file would
        // overwrite its end. The sum stays a multiple of 4096.
        at = next + 256 * 1024;
    }
    const Bytes image = image_with(files, at + 64 * 1024);
    const DeepScanResult r = sweep_image(image);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        SCOPED_TRACE(f.type + " at " + std::to_string(f.offset));
        const CarvedFile* c = carved_at(r, f.offset);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, f.type);
        // The loop above pushes files in pairs, so even indexes are the footerless files and odd
        // ones the JPEG or PNG behind them.
        if (i % 2 == 0) {
            EXPECT_EQ(c->length, f.bytes.size());
            // Together with the exact length this shows that the end came from the walk, not from
            // the start of the next file or from the row's size limit.
            EXPECT_EQ(c->length_source, LengthSource::Structure);
            EXPECT_FALSE(c->footer_found);
        } else {
            EXPECT_EQ(c->length, f.bytes.size());
            EXPECT_EQ(c->length_source, LengthSource::Footer);
        }
    }
    EXPECT_EQ(r.carved.size(), files.size());

    // The carved database opens and holds its rows.
    const CarvedFile* db = carved_at(r, files[0].offset);
    // files[0] is the SQLite database, because it comes first in footless.
    ASSERT_NE(db, nullptr);
    testkit::write_file_bytes(dir / "carved.sqlite",
                              Bytes(image.begin() + static_cast<std::ptrdiff_t>(db->offset),
                                    image.begin() + static_cast<std::ptrdiff_t>(db->offset + db->length)));
    const auto out = testkit::run_command("sqlite3 " + q(dir / "carved.sqlite") + " 'select name from t order by id;'");
    EXPECT_EQ(out.exit_code, 0) << out.output;
    EXPECT_EQ(out.output, "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace tarnvik::scan
