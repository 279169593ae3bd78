// Multi-pattern byte matcher over the headers of a signature list: a complete transition table
// (256 entries per state), so each byte costs one lookup whatever the number of rows.
#pragma once

#include <cstdint>
#include <vector>

#include "deep/FileSignature.h"

namespace tarnvik::scan {

class SignatureMatcher {
public:
    static constexpr std::int32_t kRoot = 0;

    // Rows with an empty header are left out: they cannot be searched for.
    explicit SignatureMatcher(const std::vector<FileSignature>& signatures);

    std::int32_t next(std::int32_t state, std::uint8_t byte) const {
        return transitions_[static_cast<std::size_t>(state) * 256 + byte];
    }
    // Rows whose header ends at the byte that led to state: first those whose header equals the
    // longest matched text, in row order, then those matched by ever shorter suffixes.
    const std::vector<std::uint32_t>& outputs(std::int32_t state) const {
        return outputs_[static_cast<std::size_t>(state)];
    }
    std::size_t state_count() const { return outputs_.size(); }
    // Largest header length + header_offset over the rows (saturating): no hit at or after
    // position X can give a file start below X + 1 - max_span().
    std::uint64_t max_span() const { return max_span_; }
    // Length of the longest header.
    std::uint64_t longest_header() const { return longest_header_; }

private:
    std::vector<std::int32_t> transitions_;  // state * 256 + byte
    std::vector<std::int32_t> failure_;
    std::vector<std::vector<std::uint32_t>> outputs_;
    std::uint64_t max_span_ = 0;
    std::uint64_t longest_header_ = 0;
};

}  // namespace tarnvik::scan
