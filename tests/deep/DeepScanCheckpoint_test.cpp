// The checkpoint file: its exact text, what is accepted on load and what is refused (a damaged
// file, another source's, the older format), resuming without carving twice, a cancelled run
// continued by a new one, replacing the file whole, and how often it is written.
#include "deep/DeepScanCheckpoint.h"

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <stop_token>

#include <gtest/gtest.h>

#include "common/Crc32.h"
#include "deep/CheckpointWriter.h"
#include "deep/DeepScanSession.h"
#include "os/DurableFile.h"
#include "tests/deep/DeepScanFixtures.h"
#include "tests/support/FaultInjectingBlockSource.h"
#include "tests/support/TestEnvironment.h"

namespace tarnvik::scan {
namespace {

using namespace testkit::deep;
using testkit::FaultInjectingBlockSource;
using testkit::MemoryBlockSource;
using testkit::TempDir;
using LS = LengthSource;

// The file's text with the platform's line ending ("\r\n" on Windows) read as "\n"; a bare
// "\n" in a Windows file stays as it is and fails the comparison.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    const std::string ending = os::text_line_ending();
    if (ending == "\n") return text;
    std::string lines;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, ending.size(), ending) == 0) {
            lines += '\n';
            at += ending.size();
        } else {
            lines += text[at++];
        }
    }
    return lines;
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

DeepScanOptions with_checkpoint(const std::filesystem::path& p) {
    auto o = builtin_options();
    o.checkpoint_path = p.string();
    return o;
}

// The identity a sweep finds for an image held in memory (512-byte sectors).
dal::SourceIdentity identity_of(const Bytes& image) {
    MemoryBlockSource source(image);
    return dal::identify_source(source);
}

// The head of a checkpoint of that source, swept so far.
std::string head_of(const dal::SourceIdentity& id, const std::string& swept) {
    return "TVDEEPSCAN v2\nsource " + dal::identity_text(id) + "\ntotal_bytes " + std::to_string(id.size) +
           "\nswept " + swept + "\n";
}

// text with the end line that makes it whole: the counts of its carved and defect lines, and the
// CRC of its lines as they read with line feeds.
std::string sealed(const std::string& text) {
    std::size_t carved_lines = 0, defect_lines = 0;
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        carved_lines += line.rfind("carved ", 0) == 0;
        defect_lines += line.rfind("defect ", 0) == 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines += line + "\n";
    }
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X",
                  common::crc32(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size())));
    return text + "end " + std::to_string(carved_lines) + " " + std::to_string(defect_lines) + " " + crc + "\n";
}

TEST(DeepScanCheckpoint, ARunLeavesTheRecordOfItsSweep) {
    TempDir dir;
    Bytes image(1048576, 0);
    plant(image, 4096, jpeg_bytes(100000));
    const auto r = sweep_image(image, with_checkpoint(dir / "scan.ckpt"));
    ASSERT_EQ(r.carved.size(), 1u);
    const auto head = head_of(identity_of(image), "1048576");
    EXPECT_EQ(read_text(dir / "scan.ckpt"), sealed(head + "carved jpeg .jpg 4096 100000 1\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "scan.ckpt.tmp"));

    // Run again, it resumes at the end: nothing new.
    auto options = with_checkpoint(dir / "scan.ckpt");
    MemoryBlockSource memory(image);
    sweep_source(options, memory);
    EXPECT_EQ(read_text(dir / "scan.ckpt"), sealed(head + "carved jpeg .jpg 4096 100000 1\n"));

    // With defects too, in sweep order after the files. The first MiB does not read whole here,
    // and the source's identity says so.
    FaultInjectingBlockSource faulty(memory);
    faulty.fail_range(400000, 1, 5);  // beyond the jpeg's first footer piece
    faulty.fail_range(500000, 1, 61);
    std::filesystem::remove(dir / "scan.ckpt");
    sweep_source(options, faulty);
    auto unreadable = identity_of(image);
    unreadable.first_mib = "unreadable";
    EXPECT_EQ(read_text(dir / "scan.ckpt"),
              sealed(head_of(unreadable, "1048576") +
                     "carved jpeg .jpg 4096 100000 1\ndefect 397312 4096 5\ndefect 499712 4096 61\n"));
    // A run without a path writes nothing.
    sweep_image(image);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

struct LoadCase {
    const char* name;
    std::string text;
    CheckpointState state;
    std::uint64_t resume = 0;
    std::vector<CarvedFile> carved = {};
    std::vector<DefectRegion> defects = {};
};

CarvedFile dated(CarvedFile f, std::uint64_t ticks) {
    f.content_date = FileTime::from_ticks(ticks);
    return f;
}

// Only a whole checkpoint of this very source is taken; everything else is refused, never
// taken as a record of a run (a cut-short file once resumed as "Completed" with 4 of 32 files).
TEST(DeepScanCheckpoint, WhatLoadingAcceptsAndRefuses) {
    const Bytes image(1000000, 0);
    const auto id = identity_of(image);
    const std::string head = head_of(id, "40960");
    const auto restored = [](std::uint64_t off, std::uint64_t len, bool footer) {
        return carved("jpeg", ".jpg", off, len, footer, LS::MaxSize);
    };
    auto other = id;
    other.first_mib = std::string(64, 'a');
    auto bigger = id;
    bigger.size += 1;
    const std::string written = sealed(head + "carved jpeg .jpg 4096 100 1\ndefect 8192 4096 5\n");
    using CS = CheckpointState;
    const LoadCase cases[] = {
        {"the written form", written, CS::Loaded, 40960, {restored(4096, 100, true)}, {{8192, 4096, 5}}},
        {"CR LF line ends", sealed("TVDEEPSCAN v2\r\nsource " + dal::identity_text(id) +
                                   "\r\ntotal_bytes 1000000\r\nswept 40960\r\ncarved jpeg .jpg 1 2 1\r\n"),
         CS::Loaded, 40960, {restored(1, 2, true)}},
        {"a walk's length is named", sealed(head + "carved png .png 4096 100 0 Structure\n"), CS::Loaded, 40960,
         {carved("png", ".png", 4096, 100, false, LS::Structure)}},
        {"a content date after the length's name, or alone",
         sealed(head + "carved png .png 4096 100 0 Structure date=133337000001234567\ncarved jpeg .jpg 1 2 1 date=5\n"),
         CS::Loaded, 40960,
         {dated(carved("png", ".png", 4096, 100, false, LS::Structure), 133337000001234567ULL),
          dated(restored(1, 2, true), 5)}},
        {"a date that does not read", sealed(head + "carved jpeg .jpg 3 2 1 date=soon\n"), CS::Damaged},
        {"a word named twice", sealed(head + "carved png .png 4096 100 0 Structure Structure\n"), CS::Damaged},
        {"nothing swept yet", sealed(head_of(id, "0")), CS::Loaded, 0},
        {"cut short by a line", written.substr(0, written.find("defect")) + "end 1 0 00000000\n", CS::Damaged},
        {"cut short in a line", written.substr(0, written.size() - 3), CS::Damaged},
        {"without its end line", head + "carved jpeg .jpg 4096 100 1\n", CS::Damaged},
        {"a changed byte", sealed(head + "carved jpeg .jpg 4096 100 1\n").replace(head.size() + 19, 1, "2"),
         CS::Damaged},
        {"a line after the end", written + "carved jpeg .jpg 1 1 1\n", CS::Damaged},
        {"another version word", sealed("TVDEEPSCAN v7" + head.substr(13)), CS::Damaged},
        {"the older format", "TVDEEPSCAN v1\ntotal_bytes 1000000\nswept 40960\n", CS::OldFormat},
        {"no magic", sealed(head.substr(head.find('\n') + 1)), CS::Damaged},
        {"swept beyond the source", sealed(head_of(id, "1000001")), CS::Damaged},
        {"a carved file beyond the source", sealed(head + "carved big .b 999999 2 1\n"), CS::Damaged},
        {"an empty carved file", sealed(head + "carved z .z 10 0 1\n"), CS::Damaged},
        {"a missing flag", sealed(head + "carved jpeg .jpg 4096 100\n"), CS::Damaged},
        {"a defect beyond the source", sealed(head + "defect 1000000 4096 5\n"), CS::Damaged},
        {"a line it never writes", sealed(head + "unknown words here\n"), CS::Damaged},
        {"an empty file records nothing: a fresh start", "", CS::Missing},
        {"another source of the same size", sealed(head_of(other, "40960")), CS::OtherSource},
        {"a source one byte larger", sealed(head_of(bigger, "40960")), CS::OtherSource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto load = parse_checkpoint(c.text, id);
        ASSERT_EQ(load.state, c.state) << load.detail;
        if (c.state == CS::Damaged) {
            EXPECT_FALSE(load.detail.empty());
        }
        if (c.state != CS::Loaded) continue;
        EXPECT_EQ(load.data.resume_point, c.resume);
        EXPECT_EQ(load.data.carved, c.carved);
        EXPECT_EQ(load.data.defects, c.defects);
    }
    EXPECT_EQ(load_checkpoint("/nonexistent/dir/x.ckpt", id).state, CS::Missing);
    EXPECT_EQ(load_checkpoint("", id).state, CS::Missing);
}

// A refused file is left as it is and nothing is swept: the run fails and says why, naming both
// sources for another source's file.
TEST(DeepScanCheckpoint, ARefusedFileStopsTheRunAndStaysAsItIs) {
    TempDir dir;
    Bytes image(64 * 1024, 0);
    plant(image, 8192, jpeg_bytes(500));
    Bytes other_image = image;
    other_image[0] = 1;
    const std::string foreign = sealed(head_of(identity_of(other_image), "32768") + "carved x .x 0 10 1\n");
    const std::string cut = head_of(identity_of(image), "65536") + "carved jpeg .jpg 8192 500 1\n";
    struct Case {
        const char* what;
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"another source", foreign, "belongs to another source: a source of 65536 bytes, not a source of 65536 bytes"},
        {"cut short", cut, "is damaged (the end line is missing: the file is cut short)"},
        {"older format", "TVDEEPSCAN v1\ntotal_bytes 65536\nswept 65536\n", "is of an older format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(dir / "c", c.text);
        MemoryBlockSource memory(image);
        FaultInjectingBlockSource source(memory);
        auto options = with_checkpoint(dir / "c");
        const auto r = sweep_source(options, source);
        EXPECT_EQ(r.status, DeepScanStatus::Failed);
        EXPECT_NE(r.failure.find("The checkpoint " + (dir / "c").string() + " " + c.says), std::string::npos)
            << r.failure;
        EXPECT_TRUE(r.carved.empty());
        EXPECT_EQ(source.requests_touching(1024 * 1024, image.size()), 0u)
            << "only the first MiB, for the source's identity";
        EXPECT_EQ(read_text(dir / "c"), c.text);
    }
}

TEST(DeepScanCheckpoint, AResumePointAtTheEndCompletesAtOnce) {
    TempDir dir;
    const Bytes image(65536, 0);
    write_text(dir / "c", sealed(head_of(identity_of(image), "65536") + "carved x .x 0 10 1\ndefect 4096 4096 5\n"));
    MemoryBlockSource memory(image);
    FaultInjectingBlockSource source(memory);
    auto options = with_checkpoint(dir / "c");
    options.source_identity = identity_of(image);
    const auto r = sweep_source(options, source);
    EXPECT_EQ(r.status, DeepScanStatus::Completed);
    EXPECT_EQ(r.bytes_swept, 65536u);
    EXPECT_EQ(r.carved, (std::vector{carved("x", ".x", 0, 10, true, LS::MaxSize)}));
    EXPECT_EQ(r.defects, (std::vector<DefectRegion>{{4096, 4096, 5}}));
    EXPECT_EQ(source.request_count(), 0u);
}

// A resume point of 10 000 starts the sweep at 8192: a hit that ended before it is not reported
// again, one after it is; a header inside a restored file's range is not carved again.
TEST(DeepScanCheckpoint, ResumingReportsOnlyWhatLiesAhead) {
    TempDir dir;
    Bytes image(64 * 1024, 0);
    plant(image, 8998, jpeg_bytes(400));   // header ends at 9000
    plant(image, 10498, jpeg_bytes(400));  // header ends at 10500
    plant(image, 20000, jpeg_bytes(400));  // inside the restored file below
    write_text(dir / "c", sealed(head_of(identity_of(image), "10000") + "carved old .o 19000 3000 1\n"));
    MemoryBlockSource memory(image);
    FaultInjectingBlockSource source(memory);
    auto options = with_checkpoint(dir / "c");
    options.source_identity = identity_of(image);
    std::vector<CarvedFile> reported;
    options.on_file_found = [&](const CarvedFile& f) { reported.push_back(f); };
    const auto r = sweep_source(options, source);
    EXPECT_EQ(source.requests().front().offset, 8192u);
    EXPECT_EQ(reported, (std::vector{carved("jpeg", ".jpg", 10498, 400, true, LS::Footer)}));
    EXPECT_EQ(r.carved, (std::vector{carved("old", ".o", 19000, 3000, true, LS::MaxSize),
                                     carved("jpeg", ".jpg", 10498, 400, true, LS::Footer)}));
}

// A header straddling the resume point is found as in an uninterrupted run: the matcher is run
// over the bytes before the first block, read once; if that read fails the run starts fresh at
// the first block and records nothing for it.
TEST(DeepScanCheckpoint, AHeaderAcrossTheResumePointIsFound) {
    Bytes image(64 * 1024, 0);
    plant(image, 12288 - 10, stale_sqlite_header_bytes());  // its magic: 10 bytes before the resume point, 6 after
    plant(image, 30000, jpeg_bytes(100));
    const std::vector expected{carved("sqlite", ".sqlite", 12278, 30000 - 12278, false, LS::MaxSize),
                               carved("jpeg", ".jpg", 30000, 100, true, LS::Footer)};
    EXPECT_EQ(sweep_image(image).carved, expected);  // uninterrupted

    for (bool lead_in_fails : {false, true}) {
        SCOPED_TRACE(lead_in_fails ? "lead-in read fails" : "lead-in read works");
        TempDir dir;
        write_text(dir / "c", sealed(head_of(identity_of(image), "12288")));
        MemoryBlockSource memory(image);
        FaultInjectingBlockSource source(memory);
        if (lead_in_fails) source.fail_range(8192, 4096, 5, 1);
        auto options = with_checkpoint(dir / "c");
        options.source_identity = identity_of(image);
        options.retries = 2;
        const auto r = sweep_source(options, source);
        const auto req = source.requests();
        EXPECT_EQ(req.front().offset, 8192u);  // the lead-in block, read once, not retried
        EXPECT_EQ(std::count_if(req.begin(), req.end(),
                                [](const auto& q) { return q.offset == 8192 && q.length == 4096; }),
                  1);
        EXPECT_TRUE(r.defects.empty());
        if (lead_in_fails) EXPECT_EQ(r.carved, (std::vector{expected[1]}));
        else EXPECT_EQ(r.carved, expected);
    }
}

// A cancelled run, continued by a new run with the same path, ends with what one uninterrupted
// run finds, each file once.
TEST(DeepScanCheckpoint, ACancelledRunIsContinuedByTheNextRun) {
    TempDir dir;
    Bytes image(256 * 1024, 0);
    for (std::uint64_t at : {1000u, 40000u, 70000u, 69000u, 150000u, 200000u}) plant(image, at, jpeg_bytes(700));
    const auto whole = sweep_image(image).carved;
    ASSERT_EQ(whole.size(), 6u);

    MemoryBlockSource source(image);
    auto options = block_by_block(with_checkpoint(dir / "c"));
    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false;
    options.on_progress = [&](const ScanProgress& p) {
        if (p.bytes_done != 73728) return;  // just after the third and fourth files
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    std::vector<CarvedFile> first_reported;
    options.on_file_found = [&](const CarvedFile& f) { first_reported.push_back(f); };
    {
        DeepScanSession session(options);
        session.start(source);
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return held; });
        }
        session.cancel();
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
        const auto r = session.result();
        EXPECT_EQ(r.status, DeepScanStatus::Cancelled);
        EXPECT_EQ(r.bytes_swept, 73728u);
        EXPECT_EQ(r.carved.size(), 4u);
    }
    EXPECT_NE(read_text(dir / "c").find("swept 73728\n"), std::string::npos);

    auto next = with_checkpoint(dir / "c");
    std::vector<CarvedFile> second_reported;
    next.on_file_found = [&](const CarvedFile& f) { second_reported.push_back(f); };
    DeepScanSession session(next);
    session.start(source);
    const auto r = session.result();
    EXPECT_EQ(r.status, DeepScanStatus::Completed);
    // Restored files keep type, extension, offset, length and footer_found.
    ASSERT_EQ(r.carved.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        auto expected = whole[i];
        if (i < 4 && expected.length_source != LS::Structure) expected.length_source = LS::MaxSize;
        EXPECT_EQ(r.carved[i], expected) << i;
    }
    EXPECT_EQ(first_reported.size() + second_reported.size(), 6u);
}

// A stop that comes just after a file was reported (Ctrl-C as the line appears) keeps that
// file: it was carved whole and the user has seen it; the next run does not report it again.
TEST(DeepScanCheckpoint, AFileReportedJustBeforeTheStopIsKept) {
    TempDir dir;
    Bytes image(256 * 1024, 0);
    for (std::uint64_t at : {1000u, 150000u}) plant(image, at, jpeg_bytes(700));
    MemoryBlockSource source(image);
    std::stop_source stop;
    auto options = with_checkpoint(dir / "c");
    options.stop_token = stop.get_token();
    std::vector<CarvedFile> first_reported;
    options.on_file_found = [&](const CarvedFile& f) {
        first_reported.push_back(f);
        stop.request_stop();
    };
    const auto r = sweep_source(options, source);
    EXPECT_EQ(r.status, DeepScanStatus::Cancelled);
    ASSERT_EQ(first_reported.size(), 1u);
    ASSERT_EQ(r.carved.size(), 1u);
    EXPECT_EQ(r.carved[0].offset, 1000u);
    EXPECT_NE(read_text(dir / "c").find("\ncarved jpeg .jpg 1000 "), std::string::npos) << read_text(dir / "c");

    auto next = with_checkpoint(dir / "c");
    std::vector<CarvedFile> second_reported;
    next.on_file_found = [&](const CarvedFile& f) { second_reported.push_back(f); };
    const auto again = sweep_source(next, source);
    EXPECT_EQ(again.status, DeepScanStatus::Completed);
    EXPECT_EQ(again.carved.size(), 2u);
    ASSERT_EQ(second_reported.size(), 1u);
    EXPECT_EQ(second_reported[0].offset, 150000u);
}

TEST(DeepScanCheckpoint, WritingReplacesTheFileWhole) {
    TempDir dir;
    DeepScanOptions options;
    options.checkpoint_path = (dir / "c").string();
    DeepScanResult result;
    result.carved.push_back(carved("a", ".a", 0, 5, false, LS::MaxSize));
    const auto id = identity_of(Bytes(100, 0));
    write_text(dir / "c", std::string(100000, 'x'));  // a longer old record
    write_checkpoint(options, id, 50, result);
    EXPECT_EQ(read_text(dir / "c"), sealed(head_of(id, "50") + "carved a .a 0 5 0\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A link planted at the temporary name is removed, never written through.
    write_text(dir / "victim", "precious");
    std::filesystem::create_symlink(dir / "victim", dir / "c.tmp");
    write_checkpoint(options, id, 60, result);
    EXPECT_EQ(read_text(dir / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "c"));
    EXPECT_EQ(read_text(dir / "c"), sealed(head_of(id, "60") + "carved a .a 0 5 0\n"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "c.tmp")));
    std::filesystem::remove(dir / "victim");

    // A length found by a walk is written as a sixth word and read back; the other lines keep
    // the five words they always had.
    result.carved.push_back(carved("png", ".png", 5, 9, false, LS::Structure));
    result.carved.push_back(carved("gif", ".gif", 14, 3, true, LS::Footer));
    write_checkpoint(options, id, 70, result);
    EXPECT_EQ(read_text(dir / "c"), sealed(head_of(id, "70") +
                                           "carved a .a 0 5 0\ncarved png .png 5 9 0 Structure\ncarved gif .gif 14 3 1\n"));
    const auto back = load_checkpoint(options.checkpoint_path, id);
    ASSERT_EQ(back.state, CheckpointState::Loaded) << back.detail;
    EXPECT_EQ(back.data.carved, (std::vector{carved("a", ".a", 0, 5, false, LS::MaxSize),
                                         carved("png", ".png", 5, 9, false, LS::Structure),
                                         carved("gif", ".gif", 14, 3, true, LS::MaxSize)}));

    // A content date is written after the other words, and read back.
    result.carved = {dated(carved("jpeg", ".jpg", 20, 4, true, LS::Footer), 133337000001234567ULL)};
    write_checkpoint(options, id, 80, result);
    EXPECT_EQ(read_text(dir / "c"), sealed(head_of(id, "80") + "carved jpeg .jpg 20 4 1 date=133337000001234567\n"));
    const auto dated_back = load_checkpoint(options.checkpoint_path, id);
    ASSERT_EQ(dated_back.state, CheckpointState::Loaded);
    EXPECT_EQ(dated_back.data.carved, (std::vector{dated(carved("jpeg", ".jpg", 20, 4, true, LS::MaxSize),
                                                         133337000001234567ULL)}));

    // A folder that does not exist: nothing written, nothing thrown.
    options.checkpoint_path = (dir / "missing" / "c").string();
    write_checkpoint(options, id, 50, result);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DeepScanCheckpoint, CarvesWriteAtMostOncePerSecond) {
    TempDir dir;
    DeepScanOptions options;
    options.checkpoint_path = (dir / "c").string();
    std::int64_t now = 0;
    CheckpointWriter writer(options, identity_of(Bytes(1000, 0)), [&] { return now; });
    DeepScanResult result;
    constexpr std::int64_t ms = 1'000'000;
    writer.write_after_carve(0, result);  // the first write of a run
    EXPECT_EQ(writer.writes(), 1u);
    now = 500 * ms;
    writer.write_after_carve(0, result);
    EXPECT_EQ(writer.writes(), 1u);
    now = 999 * ms;
    writer.write_after_carve(0, result);
    EXPECT_EQ(writer.writes(), 1u);
    now = 1000 * ms;
    result.carved.push_back(carved("a", ".a", 1, 1, false, LS::MaxSize));
    writer.write_after_carve(4096, result);
    EXPECT_EQ(writer.writes(), 2u);
    EXPECT_NE(read_text(dir / "c").find("swept 4096\ncarved a .a 1 1 0\n"), std::string::npos);
    now = 1100 * ms;
    writer.write(8192, result);  // unreadable blocks and the end of a run always write
    writer.write(8192, result);
    EXPECT_EQ(writer.writes(), 4u);
    now = 1200 * ms;
    writer.write_after_carve(8192, result);
    EXPECT_EQ(writer.writes(), 4u);

    DeepScanOptions no_path;
    CheckpointWriter silent(no_path, identity_of(Bytes(1000, 0)), [&] { return now; });
    silent.write(0, result);
    EXPECT_EQ(silent.writes(), 0u);
}

}  // namespace
}  // namespace tarnvik::scan
