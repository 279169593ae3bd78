#include "operations/PathPattern.h"

namespace tarnvik::operations {
namespace {

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string anchored_pattern(std::string pattern) {
    // "/Documents/Taxes/" names the folder as "/Documents/Taxes" does, and "/" the root.
    while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
    if (!pattern.empty() && pattern[0] != '/' && pattern[0] != '*') pattern.insert(pattern.begin(), '/');
    return pattern;
}

bool path_matches(const std::string& pattern, const std::string& path) {
    if (glob_match(pattern, path)) return true;
    for (std::size_t cut = path.rfind('/'); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1))
        if (glob_match(pattern, std::string_view(path).substr(0, cut))) return true;
    return false;
}

}  // namespace tarnvik::operations
