// Builds without Hyperscan: the table-driven matcher is the piece matcher.
#include "deep/PieceMatcher.h"
#include "deep/TablePieceMatcher.h"

namespace tarnvik::scan {

std::unique_ptr<PieceMatcher> create_piece_matcher(const std::vector<FileSignature>& signatures) {
    return std::make_unique<TablePieceMatcher>(signatures);
}

}  // namespace tarnvik::scan
