#include "deep/DeepScanCheckpoint.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Utf8Path.h"
#include "os/DurableFile.h"
#include "os/WriteFileDurably.h"

namespace tarnvik::scan {
namespace {

// Splits a line into white-space-delimited words and reads them in order. Once one field fails
// to read, every later field of the line fails too, as with stream extraction.
class Fields {
public:
    explicit Fields(const std::string& line) {
        std::istringstream in(line);
        std::string w;
        while (in >> w) words_.push_back(std::move(w));
    }
    const std::string& first() const { return words_.empty() ? empty_ : words_.front(); }
    std::string word() {
        if (!good_ || next_ >= words_.size()) return fail<std::string>();
        return words_[next_++];
    }
    std::uint64_t unsigned_number() { return number<std::uint64_t>(); }
    std::int64_t signed_number() { return number<std::int64_t>(); }

private:
    template <class T>
    T fail() {
        good_ = false;
        return T{};
    }
    template <class T>
    T number() {
        if (!good_ || next_ >= words_.size()) return fail<T>();
        const std::string& w = words_[next_++];
        T value{};
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
        if (ec != std::errc{} || end != w.data() + w.size()) return fail<T>();
        return value;
    }
    std::vector<std::string> words_;
    std::size_t next_ = 1;  // after the key
    bool good_ = true;
    const std::string empty_;
};

bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

void write_checkpoint(const DeepScanOptions& options, std::uint64_t source_size, std::uint64_t resume_point,
                      const DeepScanResult& result) {
    if (options.checkpoint_path.empty()) return;
    const std::string eol = os::text_line_ending();
    std::string text = "TVDEEPSCAN v1" + eol;
    text += "total_bytes " + std::to_string(source_size) + eol;
    text += "swept " + std::to_string(resume_point) + eol;
    for (const auto& f : result.carved)
        text += "carved " + f.type + " " + f.extension + " " + std::to_string(f.offset) + " " +
                std::to_string(f.length) + " " + (f.footer_found ? "1" : "0") +
                // Only a walk's length is named: every other line stays as older runs wrote it.
                (f.length_source == LengthSource::Structure ? " Structure" : "") +
                (f.content_date.known() ? " date=" + std::to_string(f.content_date.ticks()) : "") + eol;
    for (const auto& d : result.defects)
        text += "defect " + std::to_string(d.offset) + " " + std::to_string(d.length) + " " +
                std::to_string(d.error_code) + eol;

    // The file on disk is always the previous record or the new one.
    os::write_file_durably(options.checkpoint_path, text);
}

std::optional<CheckpointData> parse_checkpoint(std::istream& in, std::uint64_t source_size) {
    bool magic = false;
    std::optional<std::uint64_t> recorded_size;
    std::uint64_t swept = 0;
    CheckpointData data;
    std::string line;
    while (std::getline(in, line)) {
        Fields f(line);
        const std::string& key = f.first();
        if (key == "TVDEEPSCAN") {
            magic = true;  // the version word is not checked
        } else if (key == "total_bytes") {
            recorded_size = f.unsigned_number();
        } else if (key == "swept") {
            swept = f.unsigned_number();
        } else if (key == "carved") {
            CarvedFile c;
            c.type = f.word();
            c.extension = f.word();
            c.offset = f.unsigned_number();
            c.length = f.unsigned_number();
            c.footer_found = f.signed_number() != 0;  // a missing flag reads as false
            // Then, in any order, the words that newer runs add.
            for (std::string w = f.word(); !w.empty(); w = f.word()) {
                std::uint64_t ticks = 0;
                if (w == "Structure") c.length_source = LengthSource::Structure;
                else if (w.rfind("date=", 0) == 0 &&
                         std::from_chars(w.data() + 5, w.data() + w.size(), ticks).ec == std::errc{})
                    c.content_date = FileTime::from_ticks(ticks);
            }
            if (c.length > 0 && fits(c.offset, c.length, source_size)) data.carved.push_back(std::move(c));
        } else if (key == "defect") {
            DefectRegion d;
            d.offset = f.unsigned_number();
            d.length = f.unsigned_number();
            const std::uint64_t code = f.unsigned_number();
            d.error_code = code > 0xFFFFFFFFULL ? 0 : static_cast<std::uint32_t>(code);
            if (fits(d.offset, d.length, source_size)) data.defects.push_back(d);
        }
    }
    if (!magic || !recorded_size || *recorded_size != source_size) return std::nullopt;
    data.resume_point = std::min(swept, source_size);
    return data;
}

std::optional<CheckpointData> load_checkpoint(const std::string& path, std::uint64_t source_size) {
    if (path.empty()) return std::nullopt;
    std::ifstream in{utf8_path(path)};
    if (!in) return std::nullopt;
    return parse_checkpoint(in, source_size);
}

}  // namespace tarnvik::scan
