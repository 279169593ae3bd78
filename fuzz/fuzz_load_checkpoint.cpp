// Fuzz target: the checkpoint reader over arbitrary file contents. Whatever it accepts must
// describe the source it was asked about, and only a whole file of that source is accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "deep/DeepScanCheckpoint.h"

namespace {

tarnvik::dal::SourceIdentity source_of(std::uint64_t size) {
    tarnvik::dal::SourceIdentity id;
    id.size = size;
    id.sector_size = 512;
    id.image = true;
    id.path = "/images/disk.img";
    id.first_mib = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    return id;
}

void check(const std::string& text, std::uint64_t size) {
    const auto source = source_of(size);
    const auto load = tarnvik::scan::parse_checkpoint(text, source);
    if (load.state == tarnvik::scan::CheckpointState::Damaged && load.detail.empty()) std::abort();
    if (load.state != tarnvik::scan::CheckpointState::Loaded) return;
    const auto& data = load.data;
    if (data.resume_point > size) std::abort();
    for (const auto& f : data.carved)
        if (f.length == 0 || f.offset > size || f.length > size - f.offset) std::abort();
    for (const auto& d : data.defects)
        if (d.offset > size || d.length > size - d.offset) std::abort();
    // What was accepted is written back the same way.
    tarnvik::scan::DeepScanResult result;
    result.carved = data.carved;
    result.defects = data.defects;
    const auto again = tarnvik::scan::parse_checkpoint(tarnvik::scan::checkpoint_text(source, data.resume_point, result), source);
    if (again.state != tarnvik::scan::CheckpointState::Loaded || again.data.resume_point != data.resume_point ||
        again.data.carved.size() != data.carved.size() || again.data.defects != data.defects)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, 1048576);
    check(text, 0);
    check(text, UINT64_MAX);
    return 0;
}
