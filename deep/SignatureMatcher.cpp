#include "deep/SignatureMatcher.h"

#include <deque>
#include <limits>

namespace tarnvik::scan {

SignatureMatcher::SignatureMatcher(const std::vector<FileSignature>& signatures) {
    const auto add_state = [this] {
        transitions_.insert(transitions_.end(), 256, -1);
        failure_.push_back(kRoot);
        outputs_.emplace_back();
        return static_cast<std::int32_t>(outputs_.size() - 1);
    };
    add_state();  // the root

    // Trie of the headers; rows with equal headers share their final state, in row order.
    for (std::size_t row = 0; row < signatures.size(); ++row) {
        const auto& header = signatures[row].header;
        if (header.empty()) continue;
        std::int32_t s = kRoot;
        for (std::uint8_t b : header) {
            std::size_t slot = static_cast<std::size_t>(s) * 256 + b;
            if (transitions_[slot] < 0) {
                const std::int32_t created = add_state();
                transitions_[slot] = created;  // slot index stays valid: computed before, used after
            }
            s = transitions_[static_cast<std::size_t>(s) * 256 + b];
        }
        outputs_[static_cast<std::size_t>(s)].push_back(static_cast<std::uint32_t>(row));

        const std::uint64_t h = header.size();
        const std::uint64_t off = signatures[row].header_offset;
        const std::uint64_t span = off > std::numeric_limits<std::uint64_t>::max() - h
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : h + off;
        if (span > max_span_) max_span_ = span;
        if (h > longest_header_) longest_header_ = h;
    }

    // Breadth-first completion: failure links, inherited outputs and the missing transitions.
    std::deque<std::int32_t> queue;
    for (int b = 0; b < 256; ++b) {
        std::int32_t& t = transitions_[static_cast<std::size_t>(b)];
        if (t < 0) {
            t = kRoot;
        } else {
            failure_[static_cast<std::size_t>(t)] = kRoot;
            queue.push_back(t);
        }
    }
    while (!queue.empty()) {
        const std::int32_t s = queue.front();
        queue.pop_front();
        const std::int32_t fs = failure_[static_cast<std::size_t>(s)];
        for (int b = 0; b < 256; ++b) {
            const std::int32_t f = transitions_[static_cast<std::size_t>(fs) * 256 + static_cast<std::size_t>(b)];
            std::int32_t& t = transitions_[static_cast<std::size_t>(s) * 256 + static_cast<std::size_t>(b)];
            if (t < 0) {
                t = f;
            } else {
                failure_[static_cast<std::size_t>(t)] = f;
                const auto& inherited = outputs_[static_cast<std::size_t>(f)];
                auto& own = outputs_[static_cast<std::size_t>(t)];
                own.insert(own.end(), inherited.begin(), inherited.end());
                queue.push_back(t);
            }
        }
    }
}

}  // namespace tarnvik::scan
