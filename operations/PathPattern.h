// The --path filter of a recovery: shell-style patterns over the paths of a quick scan, letters
// compared by Unicode case folding in every script, as the desktop's filter compares them.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::operations {

// Shell-style match of folded code points (see folded_code_points): "*" any run (also across
// "/"), "?" one character. Linear backtracking on the last "*" only, so the cost is bounded by
// the product of the lengths.
bool glob_match(std::u32string_view pattern, std::u32string_view text);

class PathPattern {
public:
    // pattern as the user wrote it, anchored at the root: "DCIM", "/DCIM" and "/DCIM/" are the
    // same; one that starts with "*" is kept, and an empty one (or "/") takes everything.
    explicit PathPattern(std::string pattern);

    // The path or one of its ancestors' matches, so a folder's pattern takes its contents; an
    // empty pattern matches everything.
    bool matches(std::string_view path) const;

private:
    std::u32string folded_;  // anchored
};

}  // namespace tarnvik::operations
