// Sha256 on Linux: OpenSSL's libcrypto through EVP, which picks the processor's SHA
// instructions when there are any.
#include <openssl/evp.h>

#include "os/Sha256.h"

namespace tarnvik::os {

struct Sha256::Impl {
    EVP_MD* md = nullptr;  // the algorithm as fetched from the provider
    EVP_MD_CTX* ctx = nullptr;
    bool finished = false;
    Sha256Digest digest{};
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!impl_->md) return;
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, impl_->md, nullptr) != 1) {
        EVP_MD_CTX_free(impl_->ctx);
        impl_->ctx = nullptr;
        EVP_MD_free(impl_->md);
        impl_->md = nullptr;
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(impl_->ctx);
    EVP_MD_free(impl_->md);
}

bool Sha256::ok() const { return impl_->ctx != nullptr; }

void Sha256::update(const std::uint8_t* bytes, std::size_t n) {
    if (!ok() || n == 0 || impl_->finished) return;
    if (EVP_DigestUpdate(impl_->ctx, bytes, n) != 1) {
        // A hash that missed bytes must never be reported.
        EVP_MD_CTX_free(impl_->ctx);
        impl_->ctx = nullptr;
    }
}

Sha256Digest Sha256::finish() {
    if (!ok()) return Sha256Digest{};
    if (!impl_->finished) {
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(impl_->ctx, impl_->digest.data(), &len) != 1 || len != impl_->digest.size()) {
            EVP_MD_CTX_free(impl_->ctx);
            impl_->ctx = nullptr;
            return Sha256Digest{};
        }
        impl_->finished = true;
    }
    return impl_->digest;
}

}  // namespace tarnvik::os
