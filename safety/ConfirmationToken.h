// Proof that a write was confirmed, how one is issued, and the gate every writer applies
// before it validates, opens or reads anything.
#pragma once

#include <optional>
#include <string>

#include "safety/ConfirmationRequest.h"

namespace tarnvik::safety {

class ConfirmationToken;

// None when the required phrase is empty or typed differs from it in any byte or in length.
// A folder token's subject is the folder made absolute and resolved through the file system
// as far as it exists, so that the paths a writer builds below the resolved folder fall inside.
std::optional<ConfirmationToken> issue_confirmation_token(const ConfirmationRequest& request, const std::string& typed);

// Writers take a token by value, move it into themselves and keep it for their lifetime. Only
// issue_confirmation_token makes a valid one; a default-constructed token is never admitted.
class ConfirmationToken {
public:
    ConfirmationToken() = default;

    bool valid() const { return valid_; }
    const std::string& subject() const { return subject_; }  // the path or folder confirmed
    const std::string& nonce() const { return nonce_; }      // "n" + nanoseconds of the monotonic clock at issue
    ConfirmationScope scope() const { return scope_; }

private:
    friend std::optional<ConfirmationToken> issue_confirmation_token(const ConfirmationRequest& request,
                                                                     const std::string& typed);

    std::string subject_;
    std::string nonce_;
    ConfirmationScope scope_ = ConfirmationScope::File;
    bool valid_ = false;
};

// The gate: admits a write to target_path only with a valid token, and only when target_path
// is exactly the subject of a file token, or lies inside the folder of a folder token. Inside
// is decided on the absolute, lexically normalised path, component by component: a path with
// a ".." component is never admitted, and the folder itself is not inside.
bool gate_admits(const ConfirmationToken& token, const std::string& target_path);

}  // namespace tarnvik::safety
