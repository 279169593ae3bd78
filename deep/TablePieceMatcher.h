// The portable piece matcher: the table-driven automaton run over the piece from its root
// state, one lookup per byte.
#pragma once

#include "deep/PieceMatcher.h"
#include "deep/SignatureMatcher.h"

namespace tarnvik::scan {

class TablePieceMatcher final : public PieceMatcher {
public:
    explicit TablePieceMatcher(const std::vector<FileSignature>& signatures) : matcher_(signatures) {}
    std::unique_ptr<Worker> make_worker() const override;

private:
    SignatureMatcher matcher_;
};

}  // namespace tarnvik::scan
