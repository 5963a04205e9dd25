#pragma once

// Test-side signing and a valid base catalog, shared by the distribution tests, the catalog
// fuzz target and the verification benchmark.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/files.h"

namespace zorvik::testing {

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An Ed25519 key pair for signing test catalogs.
class Ed25519Signer {
public:
    static Ed25519Signer generate() {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        if (!key) throw std::runtime_error("Ed25519 key generation failed");
        return Ed25519Signer(key);
    }
    // A fixed key from its 32-byte RFC 8032 secret, for reproducible runs.
    static Ed25519Signer fromSecret(std::span<const std::uint8_t, 32> secret) {
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size());
        if (!key) throw std::runtime_error("Ed25519 key import failed");
        return Ed25519Signer(key);
    }

    Bytes publicKey() const {
        Bytes raw(32);
        std::size_t length = raw.size();
        if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1 || length != 32)
            throw std::runtime_error("Ed25519 public key export failed");
        return raw;
    }

    Bytes sign(std::span<const std::uint8_t> message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        Bytes signature(64);
        std::size_t length = signature.size();
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
            length != 64)
            throw std::runtime_error("Ed25519 signing failed");
        return signature;
    }

private:
    explicit Ed25519Signer(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}
    std::shared_ptr<EVP_PKEY> key_;
};

// The envelope JSON around given payload and signature bytes.
inline Bytes envelopeOf(std::span<const std::uint8_t> payload, std::span<const std::uint8_t> signature) {
    const nlohmann::json envelope = {{"payload", base64Encode(payload)}, {"signature", base64Encode(signature)}};
    return bytesOf(envelope.dump());
}

inline Bytes signedEnvelope(const Ed25519Signer& signer, std::span<const std::uint8_t> payload) {
    return envelopeOf(payload, signer.sign(payload));
}

inline Bytes signedCatalogEnvelope(const Ed25519Signer& signer, const nlohmann::json& catalog) {
    return signedEnvelope(signer, bytesOf(catalog.dump()));
}

// A signed envelope of exactly `totalBytes` whose payload and signature stand between two runs of
// distinct extra members ("m0":0, "m1":0, ...), which the catalog ignores: the most members an
// envelope of that size can carry.
inline Bytes envelopeWithExtraMembers(const Ed25519Signer& signer, std::span<const std::uint8_t> payload,
                                      std::size_t totalBytes) {
    const Bytes core = signedEnvelope(signer, payload);  // {"payload":"…","signature":"…"}
    const std::string inner(core.begin() + 1, core.end() - 1);
    std::string before, after;
    std::size_t index = 0;
    const auto member = [&] { return "\"m" + std::to_string(index++) + "\":0,"; };
    // Members alternate between the two runs until the next one would not fit; spaces fill the rest.
    while (true) {
        const std::string next = member();
        if (2 + inner.size() + before.size() + after.size() + next.size() + 1 > totalBytes) break;
        if (index % 2) before += next;
        else after += "," + next.substr(0, next.size() - 1);
    }
    std::string text = "{" + before + inner + after + "}";
    text.append(totalBytes > text.size() ? totalBytes - text.size() : 0, ' ');
    return bytesOf(text);
}

inline constexpr std::string_view kOrigin = "https://catalog.zorvik.test/";

inline nlohmann::json assetJSON(const std::string& id, const std::string& file, std::int64_t bytes) {
    return {{"url", std::string(kOrigin) + "themes/" + id + "/" + file},
            {"bytes", bytes},
            {"sha256", std::string(64, 'a')}};
}

// A theme that passes every check.
inline nlohmann::json themeJSON(const std::string& id, std::int64_t version = 1) {
    return {
        {"id", id},
        {"titles", {{"en", "Seaside Daisies"}, {"de", "Gänseblümchen am Meer"}}},
        {"collection", "Landscapes"},
        {"light", "Day"},
        {"version", version},
        {"archive", assetJSON(id, "theme.zvarchive", 48'000'000)},
        {"minAppVersion", "1.2"},
        {"poster", assetJSON(id, "poster.jpg", 900'000)},
        {"thumbnail", assetJSON(id, "thumb.jpg", 80'000)},
        {"resources",
         {{"cpu", 3.5}, {"gpu", 7}, {"memoryMB", 180.25}, {"seconds", 60}, {"megapixels", 8.3},
          {"fps", 30}, {"displays", 2}, {"powerW", 4.5}, {"machine", "reference laptop"}}},
    };
}

inline nlohmann::json catalogJSON(std::int64_t version = 7, std::string publishedAt = "2026-03-01T12:00:00Z") {
    return {
        {"schemaVersion", 1},
        {"version", version},
        {"publishedAt", publishedAt},
        {"themes", nlohmann::json::array({themeJSON("living_seaside_daisies_v2", 3), themeJSON("night-harbour")})},
    };
}

}  // namespace zorvik::testing
