#include "distribution/ed25519.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace zorvik {

namespace {

constexpr std::size_t kPublicKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

using Encoding = std::array<std::uint8_t, kPublicKeyBytes>;

// The y coordinates (sign bit cleared) of the eight points of small order: with such a key the
// trivial signature (R the identity, S = 0) verifies every message, so a placeholder key would
// accept any catalog. x = 0 with the sign bit set is refused with them as non-canonical.
constexpr std::array<Encoding, 5> kSmallOrderY = {{
    {0},                                                                        // order 4 (y = 0)
    {1},                                                                        // identity
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // order 2
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},  // order 8
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},  // order 8
}};

// True when the encoded y (little-endian, sign bit cleared) is at least p = 2^255 - 19: such an
// encoding names the same point as a smaller one and is not canonical.
bool yAtLeastP(const Encoding& y) {
    if (y[31] != 0x7f || y[0] < 0xed) return false;
    for (std::size_t i = 1; i < 31; ++i)
        if (y[i] != 0xff) return false;
    return true;
}

bool isWeakKey(std::span<const std::uint8_t> raw) {
    Encoding y;
    std::copy(raw.begin(), raw.end(), y.begin());
    y[31] &= 0x7f;
    return yAtLeastP(y) || std::find(kSmallOrderY.begin(), kSmallOrderY.end(), y) != kSmallOrderY.end();
}

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

Ed25519KeyError::Ed25519KeyError() : Error("The catalog key is not a valid Ed25519 public key.") {}

Ed25519PublicKey::Ed25519PublicKey(std::span<const std::uint8_t> raw) {
    if (raw.size() != kPublicKeyBytes || isWeakKey(raw)) throw Ed25519KeyError();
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
