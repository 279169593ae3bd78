#include "output/TargetPathValidation.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "common/Utf8Path.h"
#include "os/FileSystemProbe.h"

namespace tarnvik::target {
namespace fs = std::filesystem;
namespace {

const std::set<std::string>& reserved_names() {
    static const std::set<std::string> names = [] {
        std::set<std::string> s{"CON", "PRN", "AUX", "NUL"};
        for (char d = '1'; d <= '9'; ++d) {
            s.insert(std::string("COM") + d);
            s.insert(std::string("LPT") + d);
        }
        return s;
    }();
    return names;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_letter_prefix(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The text after the last separator that follows the root name; empty when the path ends
// in a separator. Both separators count on every platform.
std::string_view final_component(std::string_view p) {
    const std::size_t start = is_drive_letter_prefix(p) ? 2 : 0;
    std::size_t cut = start;
    for (std::size_t i = start; i < p.size(); ++i)
        if (is_separator(p[i])) cut = i + 1;
    return p.substr(cut);
}

bool is_absolute_target(std::string_view given, const fs::path& p) {
    if (p.is_absolute()) return true;
    if (is_drive_letter_prefix(given) && given.size() >= 3 && is_separator(given[2])) return true;
    // Any root name other than a bare drive letter ("\\server\share", "\\?\...").
    return p.has_root_name() && !is_drive_letter_prefix(given);
}

// Directories resolved through the file system (links followed, the current directory
// applied); with keep_final the final component is kept as given so that a link there is
// never followed.
std::optional<fs::path> resolve(const fs::path& p, bool keep_final) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) return std::nullopt;
    abs = abs.lexically_normal();
    const fs::path name = abs.filename();
    if (!keep_final || name.empty() || name == "." || name == "..") {
        fs::path r = fs::weakly_canonical(abs, ec);
        if (ec) return std::nullopt;
        return r;
    }
    fs::path parent = fs::weakly_canonical(abs.parent_path(), ec);
    if (ec) return std::nullopt;
    return parent / name;
}

TargetPathValidation refuse(std::string error) {
    TargetPathValidation v;
    v.error = std::move(error);
    return v;
}

// The rules from the climb above the start on: those that need the path converted and resolved.
TargetPathValidation validate_resolvable(const std::string& path, const std::optional<std::string>& allowed_root);

}  // namespace

bool is_reserved_device_name(std::string_view component) {
    std::string_view s = component.substr(0, component.find(':'));
    s = s.substr(0, s.find('.'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.remove_suffix(1);
    if (s.size() < 3 || s.size() > 4) return false;
    std::string upper(s);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return reserved_names().count(upper) != 0;
}

TargetPathValidation validate_target_path(const std::string& path, const std::optional<std::string>& allowed_root) {
    if (path.empty()) return refuse("target path is empty");
    if (path.find('\0') != std::string::npos) return refuse("target path contains an embedded NUL byte");

    const std::string_view last = final_component(path);
    if (is_reserved_device_name(last)) return refuse("target path uses a reserved device name: " + std::string(last));

    // Path conversions may throw where narrow text is converted (invalid UTF-8 on Windows);
    // such a path is refused as unresolvable, never thrown out of here.
    try {
        return validate_resolvable(path, allowed_root);
    } catch (const std::exception&) {
        return refuse("target path could not be resolved: " + path);
    }
}

namespace {

TargetPathValidation validate_resolvable(const std::string& path, const std::optional<std::string>& allowed_root) {
    const fs::path p = utf8_path(path);
    if (!is_absolute_target(path, p)) {
        const fs::path normal = p.lexically_normal();
        if (!normal.empty() && *normal.begin() == "..")
            return refuse("target path escapes its starting directory: " + path);
    }

    const auto resolved = resolve(p, true);
    if (!resolved) return refuse("target path could not be resolved: " + path);
    const std::string resolved_text = path_to_utf8(*resolved);

    if (os::path_names_device(path, resolved_text)) return refuse("target path names a device: " + path);

    if (allowed_root) {
        const auto root = resolve(utf8_path(*allowed_root), false);
        if (!root) return refuse("configured allowed root could not be resolved: " + *allowed_root);
        auto t = resolved->begin();
        for (auto r = root->begin(); r != root->end(); ++r, ++t) {
            // A trailing separator on the root adds an empty last element; it matches anything.
            if (r->empty() && std::next(r) == root->end()) break;
            if (t == resolved->end() || *t != *r) return refuse("target path escapes the allowed root: " + path);
        }
    }

    TargetPathValidation v;
    v.ok = true;
    v.resolved_path = resolved_text;
    return v;
}

}  // namespace

}  // namespace tarnvik::target
