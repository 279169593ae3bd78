/*
 * Turns the progress of a scan into a text record and back. checkpoint_text builds head lines,
 * then carved and defect lines, then an end line with their counts and a CRC-32 of all the lines
 * before it, and write_checkpoint stores the text. load_checkpoint reads the file and hands it to
 * parse_checkpoint, which gives out results only when the lines, the counts, the check and the
 * source all agree. checkpoint_refusal words the reason when they do not.
 */
#include "deep/DeepScanCheckpoint.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/Crc32.h"
#include "common/Utf8Path.h"
#include "os/DurableFile.h"
#include "os/WriteFileDurably.h"

namespace tarnvik::scan {
namespace {

constexpr const char* kMagic = "TVDEEPSCAN";
// parse_checkpoint reads only this version and reports v1 as a state of its own, so a change to
// the line layout needs a new value here.
constexpr const char* kVersion = "v2";

// Splits at runs of white space, so a carved file's type and extension must be non-empty and hold
// no blanks, or the fields after them would shift.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(std::move(w));
    return words;
}

// A whole word as an unsigned decimal number: digits only, no sign, no leading zeros.
std::optional<std::uint64_t> number(const std::string& w) {
    // Gives each value a single spelling: "0" passes, "007" does not.
    if (w.empty() || (w.size() > 1 && w[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // A value beyond 64 bits sets ec, and "12x" stops the conversion before the end of the word;
    // both are refused.
    if (ec != std::errc{} || end != w.data() + w.size()) return std::nullopt;
    return v;
}

bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Subtracts instead of adding, because offset + length could wrap around. With size 100 and
    // offset 90, length 10 fits and 11 does not.
    return offset <= size && length <= size - offset;
}

CheckpointLoad damaged(std::size_t line, const std::string& what) {
    CheckpointLoad load;
    load.state = CheckpointState::Damaged;
    load.detail = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + what;
    return load;
}

}  // namespace

std::string checkpoint_text(const dal::SourceIdentity& source, std::uint64_t resume_point,
                            const DeepScanResult& result) {
    // The lines are checked as they read with line feeds, whatever ends them on this platform.
    std::string lines = std::string(kMagic) + " " + kVersion + "\n";
    lines += "source " + dal::identity_text(source) + "\n";
    // Stands before the carved and defect lines because the parser checks their ranges against it
    // as it reads them.
    lines += "total_bytes " + std::to_string(source.size) + "\n";
    lines += "swept " + std::to_string(resume_point) + "\n";
    // For example, type jpeg with extension jpg, 5000 bytes at offset 4096 with its footer found,
    // gives "carved jpeg jpg 4096 5000 1".
    for (const auto& f : result.carved)
        lines += "carved " + f.type + " " + f.extension + " " + std::to_string(f.offset) + " " +
                 std::to_string(f.length) + " " + (f.footer_found ? "1" : "0") +
                 // Only a walk's length and a content date are named: the other lines stay short.
                 (f.length_source == LengthSource::Structure ? " Structure" : "") +
                 (f.content_date.known() ? " date=" + std::to_string(f.content_date.ticks()) : "") + "\n";
    for (const auto& d : result.defects)
        lines += "defect " + std::to_string(d.offset) + " " + std::to_string(d.length) + " " +
                 std::to_string(d.error_code) + "\n";
    // The CRC is computed before this line is appended, so it covers the lines above and not the
    // end line itself.
    lines += "end " + std::to_string(result.carved.size()) + " " + std::to_string(result.defects.size()) + " " +
             common::crc32_hex(lines) + "\n";
    const std::string eol = os::text_line_ending();
    if (eol == "\n") return lines;
    std::string text;
    for (char c : lines) {
        if (c == '\n') text += eol;
        else text += c;
    }
    return text;
}

void write_checkpoint(const DeepScanOptions& options, const dal::SourceIdentity& source, std::uint64_t resume_point,
                      const DeepScanResult& result) {
    if (options.checkpoint_path.empty()) return;
    // The file on disk is always the previous record or the new one.
    os::write_file_durably(options.checkpoint_path, checkpoint_text(source, resume_point, result));
}

CheckpointLoad parse_checkpoint(const std::string& text, const dal::SourceIdentity& source) {
    // An empty file records nothing, so nothing of it can be mistaken: a fresh start.
    if (text.empty()) return {};
    // This also guarantees that the search for a line feed in the loop below finds one each time.
    if (text.back() != '\n') return damaged(0, "its last line is cut short");
    CheckpointLoad load;
    std::string checked;  // the lines before the end line, each with a line feed
    std::optional<dal::SourceIdentity> recorded;
    std::uint64_t total = 0, swept = 0;  // set by lines 3 and 4, which come before all others
    bool ended = false;
    std::size_t line_no = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        // The carriage return is part of the line ending and must go before the line joins the
        // checked text, or a record with "\r\n" endings would fail its CRC.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (ended) return damaged(line_no, "a line after the end line");
        const auto w = words_of(line);
        const std::string key = w.empty() ? std::string() : w[0];
        // Taken before the append, to match the writer, which computes the CRC before it adds the
        // end line.
        const std::size_t before_this = checked.size();  // what the end line's check covers
        checked += line;
        checked += '\n';
        if (line_no == 1) {
            if (key != kMagic) return damaged(0, "it is not a deep-scan checkpoint");
            // Returns at once, so the later lines of a v1 record are not judged by the rules of
            // v2.
            if (w.size() == 2 && w[1] == "v1") {
                load.state = CheckpointState::OldFormat;
                return load;
            }
            if (w.size() != 2 || w[1] != kVersion)
                return damaged(line_no, "a version this program does not read (" + line + ")");
            continue;
        }
        // The three head lines come first, in this order.
        if (line_no == 2) {
            // The word and its blank take 7 characters; a shorter line would make substr(7) throw.
            // The rest is passed on whole, so blanks inside the identity text survive.
            if (key != "source" || line.size() < 7) return damaged(line_no, "not the source line");
            recorded = dal::parse_identity_text(line.substr(7));
            if (!recorded) return damaged(line_no, "the source cannot be read");
            continue;
        }
        if (line_no == 3 || line_no == 4) {
            const auto v = w.size() == 2 ? number(w[1]) : std::nullopt;
            if (key != (line_no == 3 ? "total_bytes" : "swept") || !v)
                return damaged(line_no, line_no == 3 ? "not the total_bytes line" : "not the swept line");
            (line_no == 3 ? total : swept) = *v;
            continue;
        }
        if (key == "carved") {
            // The key and five fields make six words; the two optional words can raise that to
            // eight.
            if (w.size() < 6 || w.size() > 8) return damaged(line_no, "a carved line without its six fields");
            CarvedFile c;
            c.type = w[1];
            c.extension = w[2];
            const auto offset = number(w[3]), length = number(w[4]);
            if (!offset || !length || (w[5] != "0" && w[5] != "1"))
                return damaged(line_no, "a carved line that cannot be read");
            c.offset = *offset;
            c.length = *length;
            c.footer_found = w[5] == "1";
            // Then, each at most once and in any order, the words a file may add.
            bool structure = false, dated = false;
            for (std::size_t i = 6; i < w.size(); ++i) {
                if (w[i] == "Structure" && !structure) {
                    structure = true;
                    c.length_source = LengthSource::Structure;
                } else if (w[i].rfind("date=", 0) == 0 && !dated && number(w[i].substr(5))) {
                    dated = true;
                    // The condition above has already parsed this same text, so the optional holds
                    // a value.
                    c.content_date = FileTime::from_ticks(*number(w[i].substr(5)));
                } else {
                    return damaged(line_no, "a carved line that cannot be read");
                }
            }
            // A carved file must have at least one byte, whereas a defect of length 0 passes its
            // own test below.
            if (c.length == 0 || !fits(c.offset, c.length, total))
                return damaged(line_no, "a carved file that does not lie on the source");
            load.data.carved.push_back(std::move(c));
        } else if (key == "defect") {
            // The word count is tested before w is indexed; a line of the wrong length leaves all
            // three values empty and is refused below.
            const auto offset = w.size() == 4 ? number(w[1]) : std::nullopt;
            const auto length = w.size() == 4 ? number(w[2]) : std::nullopt;
            const auto code = w.size() == 4 ? number(w[3]) : std::nullopt;
            // The code is stored in 32 bits, and without this limit 4294967296 would be cut to 0.
            if (!offset || !length || !code || *code > 0xFFFFFFFFULL)
                return damaged(line_no, "a defect line that cannot be read");
            if (!fits(*offset, *length, total)) return damaged(line_no, "a defect that does not lie on the source");
            load.data.defects.push_back({*offset, *length, static_cast<std::uint32_t>(*code)});
        } else if (key == "end") {
            const auto carved_count = w.size() == 4 ? number(w[1]) : std::nullopt;
            const auto defect_count = w.size() == 4 ? number(w[2]) : std::nullopt;
            // Tested before the CRC, so a record that has lost whole lines gets the more precise
            // message.
            if (!carved_count || !defect_count || *carved_count != load.data.carved.size() ||
                *defect_count != load.data.defects.size())
                return damaged(line_no, "the end line does not count the lines before it: lines are missing");
            // w[3] exists here, because both counts stay empty unless the line has four words. The
            // comparison is between texts, so the hex digits must be spelled just as crc32_hex
            // spells them.
            if (w[3] != common::crc32_hex(std::string_view(checked).substr(0, before_this)))
                return damaged(line_no, "the end line's check does not match the lines before it");
            ended = true;
        } else {
            // A blank line also ends here, since its key is empty, and so does a head line
            // repeated further down.
            return damaged(line_no, "a line this program does not write");
        }
    }
    // Past this test recorded, total and swept have all been set, which the comparisons below rely
    // on.
    if (line_no < 4) return damaged(0, "the head lines are missing");
    if (!ended) return damaged(0, "the end line is missing: the file is cut short");
    // Equal values pass, so a record can say that the whole source has been swept.
    if (swept > total) return damaged(4, "the swept offset lies beyond the end of the source");
    // Compared only once the record has proved whole, so a damaged record is reported as damaged
    // whatever source it names. The result is a new object that carries the recorded identity but
    // none of the other source's carved files or defects.
    if (total != source.size || !dal::same_source(*recorded, source)) {
        CheckpointLoad other;
        other.state = CheckpointState::OtherSource;
        other.recorded = recorded;
        return other;
    }
    load.data.resume_point = swept;
    load.state = CheckpointState::Loaded;
    return load;
}

CheckpointLoad load_checkpoint(const std::string& path, const dal::SourceIdentity& source) {
    if (path.empty()) return {};
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone counts as present and
    // is reported as unreadable below instead of passing for a fresh start.
    if (!std::filesystem::exists(std::filesystem::symlink_status(utf8_path(path), ec))) return {};
    // Binary mode leaves the line endings as stored; parse_checkpoint handles both kinds itself.
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return damaged(0, "the file cannot be read");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return damaged(0, "the file cannot be read");
    return parse_checkpoint(text, source);
}

std::string checkpoint_refusal(const std::string& path, const CheckpointLoad& load,
                               const dal::SourceIdentity& source) {
    // An empty text means there is nothing to refuse. With no default case, a compiler that warns
    // about unhandled enumerators can point out a state added without a message.
    switch (load.state) {
    case CheckpointState::Missing:
    case CheckpointState::Loaded: return {};
    case CheckpointState::Damaged:
        return "The checkpoint " + path + " is damaged (" + load.detail +
               "); move it away to scan from the start.";
    case CheckpointState::OtherSource:
        return "The checkpoint " + path + " belongs to another source: " +
               (load.recorded ? dal::describe_source(*load.recorded) : std::string("unknown")) + ", not " +
               dal::describe_source(source) + ". Give the source it was made for, or move it away to scan this one "
               "from the start.";
    case CheckpointState::OldFormat:
        return "The checkpoint " + path + " is of an older format (TVDEEPSCAN v1) that does not record its source; "
               "move it away to scan from the start.";
    }
    return {};
}

}  // namespace tarnvik::scan
