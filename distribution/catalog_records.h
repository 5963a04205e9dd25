#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "distribution/url.h"

namespace zorvik {

// Decoding follows one rule for every record: keys a record does not define are ignored; a
// missing required key, a null in a required field or a value of the wrong type fails the whole
// decode with JSONDecodeError (never a DistributionError); optional fields may be absent or null.
// Records compare equal when every field is equal (URLs by their full text).

// One downloadable file of the catalog.
struct CatalogAsset {
    Url url;
    std::int64_t bytes = 0;
    std::string sha256;  // 64 lowercase hexadecimal digits, checked by the verifier

    static CatalogAsset fromJSON(const nlohmann::json& value, const std::string& path = {});
    bool operator==(const CatalogAsset&) const = default;
};

// The maker's reference measurement of a theme's resource use, in the units of the
// application's own measurement.
struct ThemeResourceReference {
    double cpu = 0;
    double gpu = 0;
    double memoryMB = 0;
    double seconds = 0;
    double megapixels = 0;
    double fps = 0;
    std::int64_t displays = 1;
    std::optional<double> compositorCPU;
    std::optional<double> systemGPUPlaying;
    std::optional<double> systemGPUPaused;
    std::optional<double> powerW;
    std::optional<std::string> machine;
    std::optional<std::string> measured;

    static ThemeResourceReference fromJSON(const nlohmann::json& value, const std::string& path = {});
    // The same keys; absent optional fields are left out, never written as null.
    nlohmann::json toJSON() const;
    bool operator==(const ThemeResourceReference&) const = default;
};

// One theme of the catalog; two records stand for the same theme when their ids are equal.
struct CatalogTheme {
    std::string id;
    std::map<std::string, std::string> titles;  // language code -> title
    std::string collection;
    std::string light;
    std::int64_t version = 1;
    CatalogAsset archive;
    std::string minAppVersion;
    CatalogAsset poster;
    CatalogAsset thumbnail;
    std::optional<bool> disabled;  // absent means not disabled
    std::optional<ThemeResourceReference> resources;

    static CatalogTheme fromJSON(const nlohmann::json& value, const std::string& path = {});
    bool operator==(const CatalogTheme&) const = default;

    bool isDisabled() const { return disabled.value_or(false); }
    // The title in the current locale's language, else the English one, else the id.
    std::string localizedTitle() const;
    std::string localizedTitle(std::string_view languageCode) const;
    // The one compatibility rule: the application's version is lower than `minAppVersion`.
    bool requiresNewerApp(std::string_view appVersion) const;
};

// The signed payload, and in the same form the built-in fallback catalog.
struct ThemeCatalog {
    std::int64_t schemaVersion = 1;
    std::int64_t version = 1;
    std::string publishedAt;
    std::vector<CatalogTheme> themes;

    static ThemeCatalog fromJSON(const nlohmann::json& value);
    // Parses a whole document strictly (duplicate keys and deep nesting refused) and decodes it.
    static ThemeCatalog decode(std::span<const std::uint8_t> bytes);
    bool operator==(const ThemeCatalog&) const = default;
};

// The envelope "catalog.json": the exact payload bytes and their Ed25519 signature, both base64
// in JSON. Decoding the envelope never parses the payload.
struct SignedCatalog {
    Bytes payload;
    Bytes signature;

    static SignedCatalog fromJSON(const nlohmann::json& value);
    static SignedCatalog decode(std::span<const std::uint8_t> bytes);
};

}  // namespace zorvik
