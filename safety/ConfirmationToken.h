// Proof that a write was confirmed, how one is issued, and the gate every writer applies
// before it validates, opens or reads anything.
#pragma once

#include <optional>
#include <string>

#include "safety/ConfirmationRequest.h"

namespace tarnvik::safety {

// Writers take a token by value, move it into themselves and keep it for their lifetime.
// A default-constructed token is never admitted.
struct ConfirmationToken {
    std::string subject;  // the target path the token was issued for
    std::string nonce;    // "n" + nanoseconds of the monotonic clock at the moment of issue
    bool valid = false;   // set only by issue_confirmation_token
};

// None when the required phrase is empty or typed differs from it in any byte or in length.
std::optional<ConfirmationToken> issue_confirmation_token(const ConfirmationRequest& request,
                                                          const std::string& typed);

// The gate: admits a write to target_path only with a valid token issued for exactly that path.
bool gate_admits(const ConfirmationToken& token, const std::string& target_path);

}  // namespace tarnvik::safety
