#pragma once

// The signed update feed: the catalog's envelope {"payload", "signature"} around one payload
// {"version", "displayVersion", "download": {"url", "size", "sha256"}}. Nothing of the payload is
// read before its signature over the exact payload bytes has verified.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "distribution/network_policy.h"

namespace zorvik {

struct UpdateItem {
    std::string version;         // compared with the running version (VersionNumber)
    std::string displayVersion;  // shown to the user
    std::string url;             // on the feed's origin
    std::int64_t size = 0;       // bytes, at least 1
    std::string sha256;          // 64 lower-case hexadecimal digits
};

namespace UpdateFeed {

inline constexpr std::size_t maxFeedBytes = 1 << 20;
inline constexpr std::size_t maxVersionGraphemes = 64;

// Checks, in order, the first failure ending the call: size (invalidCatalog) -> envelope
// (JSONDecodeError) -> key (Ed25519KeyError) -> signature (signature) -> payload JSON and fields
// (JSONDecodeError, invalidCatalog) -> download URL against `policy` (unsafeURL).
UpdateItem verify(std::span<const std::uint8_t> envelope, std::span<const std::uint8_t> publicKey,
                  const NetworkPolicy& policy);

}  // namespace UpdateFeed

}  // namespace zorvik
