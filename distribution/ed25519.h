#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace zorvik {

// A public key that is not a raw 32-byte Ed25519 key, or one that cannot be trusted: a point of
// small order, or an encoding that is not canonical. Kept apart from DistributionError: it
// means the application's own configuration is wrong, not that a download failed.
class Ed25519KeyError : public Error {
public:
    Ed25519KeyError();
};

// An Ed25519 (RFC 8032) public key made from its raw 32 bytes.
class Ed25519PublicKey {
public:
    // Throws Ed25519KeyError for any other length, for the eight points of small order and for
    // non-canonical encodings.
    explicit Ed25519PublicKey(std::span<const std::uint8_t> raw);

    // False for a signature that does not verify, including one that is not 64 bytes long.
    bool isValidSignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace zorvik
