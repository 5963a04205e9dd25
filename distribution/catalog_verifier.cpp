#include "distribution/catalog_verifier.h"

#include <chrono>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/iso8601.h"
#include "distribution/distribution_error.h"
#include "distribution/ed25519.h"
#include "distribution/grapheme_count.h"
#include "distribution/theme_id.h"

namespace zorvik::CatalogVerifier {

namespace {

using Kind = DistributionError::Kind;

constexpr std::int64_t kMaxAssetBytes = 110'000'000;
constexpr std::int64_t kMaxPreviewBytes = 5'000'000;
constexpr std::size_t kMaxTitles = 40;
constexpr std::size_t kMaxTitleCharacters = 150;
constexpr double kMaxResourceValue = 100'000;

void require(bool condition, Kind kind = Kind::invalidCatalog) {
    if (!condition) throw DistributionError(kind);
}

// An internet date-time in whole seconds: "2026-03-01T12:00:00Z" or with a "+02:00" offset.
std::optional<SystemTime> publicationTime(std::string_view text) {
    if (text.size() > 19 && text[19] == '.') return std::nullopt;
    // The clock counts nanoseconds in 64 bits, which reach only the years 1678 to 2261; a time
    // outside them cannot be compared and is treated as unreadable.
    if (text.size() < 4) return std::nullopt;
    int year = 0;
    for (char c : text.substr(0, 4)) {
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + (c - '0');
    }
    if (year < 1678 || year > 2261) return std::nullopt;
    return parseISO8601(text);
}

// ^[0-9]+(\.[0-9]+){0,3}$
bool isVersionForm(std::string_view text) {
    int components = 1;
    bool digitBefore = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == '.' && digitBefore && components < 4) {
            ++components;
            digitBefore = false;
        } else {
            return false;
        }
    }
    return digitBefore;
}

void checkRollback(const ThemeCatalog& next, const ThemeCatalog& current) {
    const auto currentTime =
        publicationTime(current.publishedAt).value_or(SystemTime::max());  // unreadable: refuse every newer one
    const auto nextTime = publicationTime(next.publishedAt);  // parsed successfully in the header checks
    require(next.version >= current.version, Kind::rollback);
    require(*nextTime >= currentTime, Kind::rollback);
    if (next.version == current.version) require(next == current, Kind::rollback);
    std::unordered_map<std::string_view, const CatalogTheme*> currentThemes;
    currentThemes.reserve(current.themes.size());
    // The first theme of an id wins, as a front-to-back search would find it.
    for (const auto& old : current.themes) currentThemes.emplace(old.id, &old);
    for (const auto& theme : next.themes) {
        const auto found = currentThemes.find(theme.id);
        if (found == currentThemes.end()) continue;
        const auto& old = *found->second;
        require(theme.version >= old.version, Kind::rollback);
        // A changed archive needs a new theme version; other fields may change freely.
        if (theme.version == old.version) require(theme.archive == old.archive, Kind::rollback);
    }
}

void checkAsset(const CatalogAsset& asset, const NetworkPolicy& policy) {
    policy.validate(asset.url);
    require(asset.bytes >= 1 && asset.bytes <= kMaxAssetBytes);
    require(isSha256Text(asset.sha256));
}

bool isResourceValue(double value) { return std::isfinite(value) && value >= 0 && value <= kMaxResourceValue; }

void checkResources(const ThemeResourceReference& resources) {
    for (double value : {resources.cpu, resources.gpu, resources.memoryMB, resources.seconds,
                         resources.megapixels, resources.fps})
        require(isResourceValue(value));
    for (const auto& value :
         {resources.compositorCPU, resources.systemGPUPlaying, resources.systemGPUPaused, resources.powerW})
        require(!value || isResourceValue(*value));
    require(resources.displays >= 1 && resources.displays <= 32);
}

void checkTheme(const CatalogTheme& theme, const NetworkPolicy& policy) {
    require(isValidThemeID(theme.id));
    require(theme.version >= 1);
    const auto english = theme.titles.find("en");
    require(english != theme.titles.end() && !english->second.empty());
    require(theme.titles.size() <= kMaxTitles);
    for (const auto& [language, title] : theme.titles) require(hasAtMostGraphemes(title, kMaxTitleCharacters));
    require(isVersionForm(theme.minAppVersion));
    for (const auto* asset : {&theme.archive, &theme.poster, &theme.thumbnail}) checkAsset(*asset, policy);
    require(theme.poster.bytes <= kMaxPreviewBytes);
    require(theme.thumbnail.bytes <= kMaxPreviewBytes);
    if (theme.resources) checkResources(*theme.resources);
}

}  // namespace

ThemeCatalog verifyCatalog(std::span<const std::uint8_t> envelope, std::span<const std::uint8_t> publicKey,
                           const NetworkPolicy& policy, const std::optional<ThemeCatalog>& current) {
    require(envelope.size() <= maxEnvelopeBytes);
    const auto signedCatalog = SignedCatalog::decode(envelope);
    const Ed25519PublicKey key(publicKey);
    require(key.isValidSignature(signedCatalog.signature, signedCatalog.payload), Kind::signature);

    auto catalog = ThemeCatalog::decode(signedCatalog.payload);
    require(catalog.schemaVersion == 1 && catalog.version >= 1 && catalog.themes.size() <= maxThemes);
    require(publicationTime(catalog.publishedAt).has_value());
    std::unordered_set<std::string_view> ids;
    ids.reserve(catalog.themes.size());
    for (const auto& theme : catalog.themes) require(ids.insert(theme.id).second);

    if (current) checkRollback(catalog, *current);
    for (const auto& theme : catalog.themes) checkTheme(theme, policy);
    return catalog;
}

}  // namespace zorvik::CatalogVerifier
