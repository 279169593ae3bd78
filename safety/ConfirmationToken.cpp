#include "safety/ConfirmationToken.h"

#include <atomic>
#include <chrono>

namespace tarnvik::safety {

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
    token.subject = request.subject;
    token.nonce = "n" + std::to_string(now);
    token.valid = true;
    return token;
}

bool gate_admits(const ConfirmationToken& token, const std::string& target_path) {
    return token.valid && token.subject == target_path;
}

}  // namespace tarnvik::safety
