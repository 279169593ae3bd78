// Sha256 on Windows: the CNG hash service (bcrypt).
// windows.h first, on its own: the headers after it need its types.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "os/Sha256.h"

namespace tarnvik::os {

struct Sha256::Impl {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;
    bool finished = false;  // CNG allows no use of a hash object after it is finished
    Sha256Digest digest{};
};

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    if (!succeeded(::BCryptOpenAlgorithmProvider(&impl_->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        impl_->provider = nullptr;
        return;
    }
    if (!succeeded(::BCryptCreateHash(impl_->provider, &impl_->hash, nullptr, 0, nullptr, 0, 0))) {
        impl_->hash = nullptr;
        ::BCryptCloseAlgorithmProvider(impl_->provider, 0);
        impl_->provider = nullptr;
        return;
    }
    impl_->ok = true;
}

Sha256::~Sha256() {
    if (impl_->hash) ::BCryptDestroyHash(impl_->hash);
    if (impl_->provider) ::BCryptCloseAlgorithmProvider(impl_->provider, 0);
}

bool Sha256::ok() const { return impl_->ok; }

void Sha256::update(const std::uint8_t* bytes, std::size_t n) {
    if (!impl_->ok || n == 0 || impl_->finished) return;
    // BCryptHashData takes a 32-bit length.
    while (n > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, ULONG_MAX));
        if (!succeeded(::BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes), chunk, 0))) {
            // A hash that missed bytes must never be reported.
            impl_->ok = false;
            return;
        }
        bytes += chunk;
        n -= chunk;
    }
}

Sha256Digest Sha256::finish() {
    if (!impl_->ok) return Sha256Digest{};
    if (!impl_->finished) {
        if (!succeeded(
                ::BCryptFinishHash(impl_->hash, impl_->digest.data(), static_cast<ULONG>(impl_->digest.size()), 0))) {
            impl_->ok = false;
            return Sha256Digest{};
        }
        impl_->finished = true;
    }
    return impl_->digest;
}

}  // namespace tarnvik::os
