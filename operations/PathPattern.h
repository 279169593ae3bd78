// The --path filter of a recovery: shell-style patterns over the paths of a quick scan.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::operations {

// Shell-style match, ASCII letters case-insensitive: "*" any run (also across "/"), "?" one
// byte. Linear backtracking on the last "*" only, so the cost is bounded by the product of
// the lengths.
bool glob_match(std::string_view pattern, std::string_view text);

// A pattern as the user wrote it, anchored at the root: "DCIM", "/DCIM" and "/DCIM/" are the
// same; one that starts with "*" is kept, and an empty one stays empty (it takes everything).
std::string anchored_pattern(std::string pattern);

// The entry's path or one of its ancestors' matches, so a folder's pattern takes its contents.
bool path_matches(const std::string& pattern, const std::string& path);

}  // namespace tarnvik::operations
