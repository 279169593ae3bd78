#include "cli/TerminalText.h"

#include <cstdio>

#include "common/Utf8Text.h"

namespace tarnvik::cli {

std::string printable(std::string_view text) { return escaped_for_display(text, true); }

std::string duration_text(std::uint64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace tarnvik::cli
