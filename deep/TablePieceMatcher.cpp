/*
 * Runs the signature automaton over a piece, one table step per byte, appending a hit for each row
 * the reached state reports; every call restarts at the root, so workers share only the matcher.
 */
#include "deep/TablePieceMatcher.h"

namespace tarnvik::scan {
namespace {

class TableWorker final : public PieceMatcher::Worker {
public:
    explicit TableWorker(const SignatureMatcher& matcher) : matcher_(matcher) {}
    void find(std::span<const std::uint8_t> bytes, std::uint64_t base, std::vector<HeaderHit>& out) override {
        // Starting from the root, every output lies wholly inside the piece.
        std::int32_t state = SignatureMatcher::kRoot;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            state = matcher_.next(state, bytes[i]);
            // base + i is the matching byte just consumed, the header's last: base 4096 and i 3
            // give 4099.
            for (std::uint32_t row : matcher_.outputs(state)) out.push_back({base + i, row});
        }
    }

private:
    const SignatureMatcher& matcher_;
};

}  // namespace

std::unique_ptr<PieceMatcher::Worker> TablePieceMatcher::make_worker() const {
    return std::make_unique<TableWorker>(matcher_);
}

}  // namespace tarnvik::scan
