#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "distribution/catalog_records.h"
#include "distribution/network_policy.h"

namespace zorvik {

// The only gate between the network and the catalog the application trusts.
namespace CatalogVerifier {

inline constexpr std::size_t maxEnvelopeBytes = 4'000'000;
inline constexpr std::size_t maxThemes = 1000;

// Turns the bytes of a signed envelope into a trusted catalog, exactly as decoded, or refuses
// them. Checks run in this order and the first failure ends the call:
//   size (invalidCatalog) -> envelope decode (JSONDecodeError) -> key (Ed25519KeyError) ->
//   signature (signature) -> payload decode (JSONDecodeError) -> header, publication time and
//   unique ids (invalidCatalog) -> rollback against `current` (rollback) -> per-theme limits
//   (invalidCatalog, or the policy's unsafeURL for an asset URL).
// Nothing of the payload is parsed before its signature has verified.
ThemeCatalog verifyCatalog(std::span<const std::uint8_t> envelope, std::span<const std::uint8_t> publicKey,
                           const NetworkPolicy& policy, const std::optional<ThemeCatalog>& current);

}  // namespace CatalogVerifier

}  // namespace zorvik
