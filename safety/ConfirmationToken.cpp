#include "safety/ConfirmationToken.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"

namespace tarnvik::safety {
namespace {
namespace fs = std::filesystem;

fs::path absolute_normal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(utf8_path(path), ec);
    if (ec) p = utf8_path(path);
    return p.lexically_normal();
}

// The folder as writers will name it: resolved through the file system as far as it exists.
std::string folder_subject(const std::string& folder) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(absolute_normal(folder), ec);
    return path_to_utf8(ec ? absolute_normal(folder) : resolved);
}

// True when path lies strictly inside folder, both absolute and normal; empty components (a
// trailing separator) are ignored.
bool strictly_inside(const fs::path& folder, const fs::path& path) {
    auto p = path.begin();
    for (const auto& part : folder) {
        if (part.empty()) continue;
        while (p != path.end() && p->empty()) ++p;
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    for (; p != path.end(); ++p)
        if (!p->empty()) return true;
    return false;
}

}  // namespace

std::optional<ConfirmationToken> issue_confirmation_token(const ConfirmationRequest& request,
                                                          const std::string& typed) {
    if (request.required_phrase.empty() || typed != request.required_phrase) return std::nullopt;
    // Two tokens issued within one clock tick still get different nonces: the value never
    // repeats within the process.
    static std::atomic<long long> last{0};
    long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    long long prev = last.load();
    while (true) {
        const long long next = now > prev ? now : prev + 1;
        if (last.compare_exchange_weak(prev, next)) {
            now = next;
            break;
        }
    }
    ConfirmationToken token;
    token.scope_ = request.scope;
    token.subject_ = request.scope == ConfirmationScope::Folder ? folder_subject(request.subject) : request.subject;
    char nonce[24] = {'n'};
    token.nonce_.assign(nonce, std::to_chars(nonce + 1, nonce + sizeof nonce, now).ptr);
    token.valid_ = true;
    return token;
}

bool gate_admits(const ConfirmationToken& token, const std::string& target_path) {
    if (!token.valid()) return false;
    if (token.scope() == ConfirmationScope::File) return token.subject() == target_path;
    if (target_path.empty()) return false;
    for (const auto& part : utf8_path(target_path))
        if (part == "..") return false;
    return strictly_inside(utf8_path(token.subject()), absolute_normal(target_path));
}

}  // namespace tarnvik::safety
