#include "distribution/ed25519.h"

#include <openssl/evp.h>

namespace zorvik {

namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Ed25519KeyError::Ed25519KeyError() : Error("The catalog key is not a valid Ed25519 public key.") {}

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t> raw) {
    if (raw.size() != kPublicKeyBytes) throw Ed25519KeyError();
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
    if (!key) throw Ed25519KeyError();
    key_.reset(key, EVP_PKEY_free);
}

bool Ed25519PublicKey::isValidSignature(std::span<const std::uint8_t> signature,
                                        std::span<const std::uint8_t> message) const {
    if (signature.size() != kSignatureBytes) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes internally: no digest is named, and the message goes in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace zorvik
