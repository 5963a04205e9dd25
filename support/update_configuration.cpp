#include "support/update_configuration.h"

#include "base/base64.h"

namespace zorvik {

std::optional<UpdateConfiguration> UpdateConfiguration::from(const ApplicationProperties& properties) {
    const auto feedText = properties.string(feedURLProperty);
    if (!feedText) return std::nullopt;
    auto feedURL = Url::parse(*feedText);
    if (!feedURL || feedURL->scheme() != "https") return std::nullopt;
    // ".invalid" is reserved never to resolve: a build carrying such a placeholder has no feed.
    const auto host = feedURL->host();
    if (!host || host->ends_with(".invalid")) return std::nullopt;

    const auto keyText = properties.string(publicKeyProperty);
    if (!keyText) return std::nullopt;
    auto key = base64DecodeStrict(*keyText);
    if (!key || key->size() != 32) return std::nullopt;
    return UpdateConfiguration{std::move(*feedURL), std::move(*key)};
}

}  // namespace zorvik
