// Fuzz target: the checkpoint reader over arbitrary file contents. Whatever it accepts must
// describe the source it was asked about.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "deep/DeepScanCheckpoint.h"

namespace {

void check(const std::string& text, std::uint64_t size) {
    std::istringstream in(text);
    const auto data = tarnvik::scan::parse_checkpoint(in, size);
    if (!data) return;
    if (data->resume_point > size) std::abort();
    for (const auto& f : data->carved)
        if (f.length == 0 || f.offset > size || f.length > size - f.offset) std::abort();
    for (const auto& d : data->defects)
        if (d.offset > size || d.length > size - d.offset) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, 1048576);
    check(text, 0);
    check(text, UINT64_MAX);
    return 0;
}
