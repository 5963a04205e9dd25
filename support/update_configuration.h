#pragma once

// What the application properties say about updates: where the signed feed lives and which key
// signs it. The updater trusts nothing else, so a build without both never asks anyone.

#include <optional>
#include <string>

#include "base/files.h"
#include "base/resources.h"
#include "distribution/url.h"

namespace zorvik {

struct UpdateConfiguration {
    static constexpr const char* feedURLProperty = "ZorvikUpdateFeedURL";
    // Base64 text of the 32 raw bytes of the feed's Ed25519 public key.
    static constexpr const char* publicKeyProperty = "ZorvikUpdatePublicKey";

    Url feedURL;
    Bytes publicKey;  // 32 bytes

    // None unless the feed URL parses, its scheme is exactly "https", it has a host that does
    // not end in ".invalid", and the key is strict base64 of exactly 32 bytes.
    static std::optional<UpdateConfiguration> from(const ApplicationProperties& properties);
};

}  // namespace zorvik
