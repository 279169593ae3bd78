// tarnvik deep: files printed as found, the summary, exit codes, and Ctrl-C ending a run cleanly
// with its checkpoint written so that the next run continues.
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::run_command;
using testkit::shell_quote;
using testkit::TempDir;

std::string cli() { return shell_quote(testkit::tarnvik_cli_path()); }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

std::string read_text(const std::filesystem::path& p) {
    const auto b = testkit::read_file_bytes(p);
    return std::string(b.begin(), b.end());
}

TEST(DeepCommand, PrintsEachFileThenTheSummary) {
    TempDir dir;
    Bytes image(256 * 1024, 0);
    plant(image, 4096, jpeg_bytes(5000));
    plant(image, 65536, wav_bytes(36, 44));
    testkit::write_file_bytes(dir / "img", image);

    const auto json = run_command(cli() + " deep " + q(dir / "img") + " --json 2>/dev/null");
    ASSERT_EQ(json.exit_code, 0) << json.output;
    const auto lines = json_lines(json.output);
    ASSERT_EQ(lines.size(), 3u) << json.output;
    EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"record":"file","type":"jpeg","extension":".jpg","offset":4096,
        "length":5000,"footer_found":true,"length_source":"Footer","size_field_unusable":false,
        "content_date":null})"));
    EXPECT_EQ(lines[1]["record"], "file");
    EXPECT_EQ(lines[1]["type"], "wav");
    EXPECT_EQ(lines[1]["length"], 44);
    EXPECT_EQ(lines[1]["length_source"], "SizeField");
    EXPECT_EQ(lines[2], nlohmann::json::parse(R"({"record":"summary","status":"Completed","bytes_swept":262144,
        "bytes_total":262144,"files":2,"defects":[]})"));

    const auto text = run_command(cli() + " deep " + q(dir / "img") + " --stop-offset 8192 2>/dev/null");
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_NE(text.output.find("4096           5000         Footer    jpeg .jpg\n"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("status: LimitReached\nbytes_swept: 8192\nbytes_total: 262144\nfiles: 1\ndefects: 0\n"),
              std::string::npos)
        << text.output;
}

// On a terminal the progress line stays the last line while files are reported: every file
// line is followed by the progress line drawn again, whether standard output shares the
// terminal or goes to a file (the terminal then holds standard error alone).
TEST(DeepCommand, TheProgressLineStaysInViewWhileFilesAreReported) {
    TARNVIK_REQUIRE_TOOLS("script");
    TempDir dir;
    Bytes image(512 * 1024, 0);
    for (std::uint64_t at : {4096u, 70000u, 140000u, 300000u}) plant(image, at, jpeg_bytes(3000));
    testkit::write_file_bytes(dir / "img", image);
    const std::string redraw = "\r\033[K";
    // The progress line ("  0.0%  ..." or "100.0%  ...") drawn at p.
    const auto progress_at = [&](const std::string& t, std::size_t p) {
        if (t.compare(p, redraw.size(), redraw) != 0 || p + redraw.size() >= t.size()) return false;
        const char c = t[p + redraw.size()];
        return c == ' ' || std::isdigit(static_cast<unsigned char>(c));
    };
    const auto progress_draws = [&](const std::string& t) {
        std::size_t n = 0;
        for (std::size_t p = t.find(redraw); p != std::string::npos; p = t.find(redraw, p + 1)) n += progress_at(t, p);
        return n;
    };
    {
        SCOPED_TRACE("standard output on the terminal too");
        const auto r = run_command("script -qec " + shell_quote(cli() + " deep " + q(dir / "img")) + " /dev/null");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::size_t files = 0;
        for (std::size_t p = r.output.find(" Footer "); p != std::string::npos; p = r.output.find(" Footer ", p + 1)) {
            ++files;
            const std::size_t line_end = r.output.find('\n', p);
            ASSERT_NE(line_end, std::string::npos);
            EXPECT_TRUE(progress_at(r.output, line_end + 1)) << r.output;
        }
        EXPECT_EQ(files, 4u) << r.output;
    }
    {
        SCOPED_TRACE("standard output in a file");
        const auto r = run_command(
            "script -qec " + shell_quote(cli() + " deep " + q(dir / "img") + " > " + q(dir / "out")) + " /dev/null");
        ASSERT_EQ(r.exit_code, 0) << r.output;
        EXPECT_GE(progress_draws(r.output), 5u) << r.output;  // the first draw and one after each of the 4 files
        EXPECT_NE(read_text(dir / "out").find("files: 4\n"), std::string::npos);
    }
}

// --types limits the scan to the named types (the names --list-types prints); a name it does
// not know is a usage error. A file carved by its structure says so.
TEST(DeepCommand, TypesLimitTheScan) {
    TempDir dir;
    Bytes image(256 * 1024, 0);
    plant(image, 4096, jpeg_bytes(5000));
    plant(image, 65536, wav_bytes(36, 44));
    plant(image, 32768 + 81920, iso_descriptor_bytes(20));  // an ISO of 40960 bytes at 81920
    testkit::write_file_bytes(dir / "img", image);

    const auto listed = run_command(cli() + " deep --list-types");
    ASSERT_EQ(listed.exit_code, 0) << listed.output;
    for (const char* name : {"\njpeg ", "\nwav ", "\niso ", "\ngzip ", "\nzip "})
        EXPECT_NE(listed.output.find(name), std::string::npos) << name;

    // The types after SOURCE, before it (which leaves SOURCE its own), and given twice.
    for (const std::string& args :
         {q(dir / "img") + " --json --types wav,iso", "--types wav,iso --json " + q(dir / "img"),
          "--types wav --types iso --json " + q(dir / "img")}) {
        const auto only = run_command(cli() + " deep " + args + " 2>/dev/null");
        ASSERT_EQ(only.exit_code, 0) << args << only.output;
        const auto lines = json_lines(only.output);
        ASSERT_EQ(lines.size(), 3u) << args << only.output;
        EXPECT_EQ(lines[0]["type"], "wav");
        EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"record":"file","type":"iso","extension":".iso","offset":81920,
            "length":40960,"footer_found":false,"length_source":"Structure","size_field_unusable":false,
            "content_date":null})"));
    }

    const auto unknown = run_command(cli() + " deep " + q(dir / "img") + " --types jpeg,nosuch 2>&1");
    EXPECT_EQ(unknown.exit_code, 2) << unknown.output;
    EXPECT_NE(unknown.output.find("nosuch"), std::string::npos) << unknown.output;
}

TEST(DeepCommand, ExitCodes) {
    TempDir dir;
    testkit::write_file_bytes(dir / "img", Bytes(8192, 0));
    struct Case {
        std::string args;
        int exit_code;
    };
    const Case cases[] = {
        {q(dir / "img"), 0},
        {q(dir / "missing"), 1},
        {q(dir / "img") + " --retries -1", 2},
        {q(dir / "img") + " --stop-offset x", 2},
        {"", 2},
        // The checkpoint would replace the source itself.
        {q(dir / "img") + " --checkpoint " + q(dir / "img"), 2},
    };
    for (const auto& c : cases) {
        const auto r = run_command(cli() + " deep " + c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(testkit::read_file_bytes(dir / "img"), Bytes(8192, 0));
}

// Ctrl-C on a long sweep (a large sparse image) ends it as Cancelled with exit code 130 and a
// checkpoint; a second run with that checkpoint goes on from there without reporting the file
// again. Waits for events (the first file on the output, the process's end), never for a time.
TEST(DeepCommand, InterruptCancelsAndTheCheckpointLetsTheNextRunContinue) {
    TARNVIK_REQUIRE_TOOLS("truncate");
    TempDir dir;
    testkit::write_file_bytes(dir / "img", jpeg_bytes(3000));
    ASSERT_TRUE(testkit::run_or_fail("truncate -s 64G " + q(dir / "img")));
    const std::string script = cli() + " deep " + q(dir / "img") + " --json --checkpoint " + q(dir / "ckpt") + " >" +
                               q(dir / "out") + " 2>" + q(dir / "err") + " & pid=$!; " +
                               "while kill -0 $pid 2>/dev/null && ! grep -qs '\"type\"' " + q(dir / "out") +
                               "; do sleep 0.05; done; kill -INT $pid; wait $pid; echo rc=$?";
    const auto r = run_command(script);
    EXPECT_EQ(r.output, "rc=130\n") << read_text(dir / "err");
    const auto lines = json_lines(read_text(dir / "out"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["offset"], 0);
    EXPECT_EQ(lines[0]["length"], 3000);
    EXPECT_EQ(lines[1]["status"], "Cancelled");
    const std::uint64_t swept = lines[1]["bytes_swept"];
    EXPECT_EQ(swept % 4096, 0u);
    EXPECT_LT(swept, 64ULL << 30);
    EXPECT_EQ(lines[1]["files"], 1);
    const auto checkpoint = read_text(dir / "ckpt");
    EXPECT_EQ(checkpoint.rfind("TVDEEPSCAN v2\nsource size=68719476736 sector=512 kind=image path=" +
                                   (dir / "img").string() + " first_mib=",
                               0),
              0u)
        << checkpoint;
    EXPECT_NE(checkpoint.find("\ntotal_bytes 68719476736\nswept " + std::to_string(swept) +
                              "\ncarved jpeg .jpg 0 3000 1\nend 1 0 "),
              std::string::npos)
        << checkpoint;

    const auto next = run_command(cli() + " deep " + q(dir / "img") + " --json --checkpoint " + q(dir / "ckpt") +
                                  " --stop-offset " + std::to_string(swept + 1048576) + " 2>/dev/null");
    EXPECT_EQ(next.exit_code, 0);
    const auto next_lines = json_lines(next.output);
    ASSERT_EQ(next_lines.size(), 1u) << next.output;  // the restored file is not printed again
    EXPECT_EQ(next_lines[0]["status"], "LimitReached");
    EXPECT_EQ(next_lines[0]["bytes_swept"], swept + 1048576);
    EXPECT_EQ(next_lines[0]["files"], 1);
}

}  // namespace
}  // namespace tarnvik::scan

namespace tarnvik::scan {
namespace {

// --types by extension and kind in any case, and a type that the ZIP walk names (a Word file
// made by zip) found through the ZIP rows while a plain archive beside it is left out, listed
// nowhere and not recovered; --list-types says name, kind and extensions in columns.
TEST(DeepCommand, TypesByExtensionKindAndContentName) {
    TARNVIK_REQUIRE_TOOLS("zip");
    TempDir dir;
    ASSERT_TRUE(testkit::run_or_fail(
        "cd " + q(dir.path()) +
        " && mkdir -p w/word && echo '<Types/>' > 'w/[Content_Types].xml' && echo '<w/>' > w/word/document.xml"
        " && (cd w && zip -q -X -r ../d.docx '[Content_Types].xml' word) && echo notes > notes.txt"
        " && zip -q -X p.zip notes.txt"));
    Bytes image(512 * 1024, 0);
    plant(image, 4096, jpeg_bytes(5000));
    plant(image, 65536, wav_bytes(36, 44));
    plant(image, 131072, testkit::read_file_bytes(dir / "d.docx"));
    plant(image, 262144, testkit::read_file_bytes(dir / "p.zip"));
    testkit::write_file_bytes(dir / "img", image);

    const auto types_found = [&](const std::string& types, const std::string& extra = "") {
        const auto r = run_command(cli() + " deep " + q(dir / "img") + " --json --types " + types + extra + " 2>/dev/null");
        EXPECT_EQ(r.exit_code, 0) << types << r.output;
        std::vector<std::string> found;
        for (const auto& line : json_lines(r.output)) {
            if (line["record"] == "file") found.push_back(line["type"]);
            if (line["record"] == "summary") {
                EXPECT_EQ(line["files"], found.size()) << types << r.output;
            }
        }
        return found;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(types_found("JPG"), V{"jpeg"});
    EXPECT_EQ(types_found("audio"), V{"wav"});
    EXPECT_EQ(types_found("Picture,WAVE"), (V{"jpeg", "wav"}));
    EXPECT_EQ(types_found("docx"), V{"docx"});
    EXPECT_EQ(types_found("zip"), (V{"docx", "zip"}));  // a zip row's files, whatever the walk names them
    EXPECT_EQ(types_found("document"), V{"docx"});

    // What is left out is not recovered either.
    EXPECT_EQ(types_found("docx", " --out " + q(dir / "out")), V{"docx"});
    const auto written = testkit::files_below(dir / "out");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.begin()->first, "/docx_131072.docx");

    const auto listed = run_command(cli() + " deep --list-types");
    ASSERT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.output.rfind("NAME         KIND      EXTENSIONS\n", 0), 0u) << listed.output;
    EXPECT_NE(listed.output.find("\njpeg         picture   jpg jpeg jpe jfif\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("\ntiff         picture   tif tiff\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("\ndocx         document  docx docm  (found inside zip)\n"), std::string::npos)
        << listed.output;

    const auto unknown = run_command(cli() + " deep " + q(dir / "img") + " --types htm 2>&1");
    EXPECT_EQ(unknown.exit_code, 2) << unknown.output;
    EXPECT_NE(unknown.output.find("unknown type 'htm'"), std::string::npos) << unknown.output;
}

}  // namespace
}  // namespace tarnvik::scan
