// Finds every header of a signature list inside one piece of swept data, at gigabytes per
// second where the platform offers a fast multi-pattern matcher. Which implementation is built
// is chosen by the build (Hyperscan when it is found, else the table-driven matcher).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "deep/FileSignature.h"
#include "deep/HeaderHit.h"

namespace tarnvik::scan {

class PieceMatcher {
public:
    // Per-thread matching state; one worker is used by one thread at a time.
    class Worker {
    public:
        virtual ~Worker() = default;
        // Appends, in no particular order, one hit for every row whose header lies wholly
        // inside bytes; base is the absolute position of bytes[0].
        virtual void find(std::span<const std::uint8_t> bytes, std::uint64_t base, std::vector<HeaderHit>& out) = 0;
    };

    virtual ~PieceMatcher() = default;
    virtual std::unique_ptr<Worker> make_worker() const = 0;
};

// The fastest matcher this build has for the rows' headers; rows with an empty header are
// never reported. Never fails: falls back to the table-driven matcher.
std::unique_ptr<PieceMatcher> create_piece_matcher(const std::vector<FileSignature>& signatures);

}  // namespace tarnvik::scan
