// The two matchers a sweep builds from its signature rows: the state machine that follows
// headers across piece boundaries and the fast matcher of whole pieces. Building them costs far
// more than sweeping a small source, so a caller that sweeps many sources with the same rows can
// build them once and hand them to every sweep.
#pragma once

#include <memory>
#include <vector>

#include "deep/FileSignature.h"
#include "deep/PieceMatcher.h"
#include "deep/SignatureMatcher.h"

namespace tarnvik::scan {

class SweepMatchers {
public:
    // For exactly these rows, in this order: the sweep that uses them must have the same rows.
    explicit SweepMatchers(const std::vector<FileSignature>& signatures)
        : states_(signatures), pieces_(create_piece_matcher(signatures)) {}

    const SignatureMatcher& states() const { return states_; }
    const PieceMatcher& pieces() const { return *pieces_; }

private:
    SignatureMatcher states_;
    std::unique_ptr<PieceMatcher> pieces_;
};

}  // namespace tarnvik::scan
