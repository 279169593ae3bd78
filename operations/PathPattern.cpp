/*
 * Matches paths against one pattern that is anchored and case-folded once, at construction. Each
 * path is folded the same way before glob_match compares the two, first whole and then cut back to
 * its ancestors.
 */
#include "operations/PathPattern.h"

#include "common/CaseFolding.h"

namespace tarnvik::operations {

bool glob_match(std::u32string_view pattern, std::u32string_view text) {
    std::size_t p = 0, t = 0, star = std::u32string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            // Remembers the star and where its run begins; the run starts out empty.
            star = p++;
            mark = t;
        } else if (star != std::u32string_view::npos) {
            // On a mismatch the last star takes one more character: "*ab" on "aab" fails at the
            // second a, then matches from there.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

namespace {

std::string anchored_pattern(std::string pattern) {
    // "/Documents/Taxes/" names the folder as "/Documents/Taxes" does, and "/" the root.
    while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
    // "DCIM" becomes "/DCIM", while "*.jpg" stays and can match at any depth.
    if (!pattern.empty() && pattern[0] != '/' && pattern[0] != '*') pattern.insert(pattern.begin(), '/');
    return pattern;
}

}  // namespace

PathPattern::PathPattern(std::string pattern) : folded_(folded_code_points(anchored_pattern(std::move(pattern)))) {}

bool PathPattern::matches(std::string_view path) const {
    if (folded_.empty()) return true;
    const std::u32string folded = folded_code_points(path);
    const std::u32string_view whole(folded);
    // For /dcim/100/a.jpg the tries are the whole path, /dcim/100 and /dcim.
    if (glob_match(folded_, whole)) return true;
    for (std::size_t cut = whole.rfind(U'/'); cut != std::u32string_view::npos && cut > 0;
         cut = whole.rfind(U'/', cut - 1))
        if (glob_match(folded_, whole.substr(0, cut))) return true;
    return false;
}

}  // namespace tarnvik::operations
