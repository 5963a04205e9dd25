// Feeds arbitrary bytes to the catalog verifier under a fixed key. The first byte picks the road:
// bit 0 set signs the rest as a payload (so the fuzzer reaches the payload decoder and every
// check behind the signature), clear hands the rest over as the envelope itself; bit 1 verifies
// against a current catalog (the rollback test).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/json.h"
#include "distribution/catalog_verifier.h"
#include "distribution/distribution_error.h"
#include "tests/distribution/catalog_fixture.h"

namespace {

// RFC 8032 section 7.1, TEST 1: a published secret, so every run and every crash file reproduces.
constexpr std::uint8_t kSecret[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                                      0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                                      0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

struct Fixture {
    zorvik::testing::Ed25519Signer signer = zorvik::testing::Ed25519Signer::fromSecret(kSecret);
    zorvik::Bytes publicKey = signer.publicKey();
    zorvik::NetworkPolicy policy{*zorvik::Url::parse(zorvik::testing::kOrigin)};
    std::optional<zorvik::ThemeCatalog> current = zorvik::ThemeCatalog::fromJSON(zorvik::testing::catalogJSON());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const zorvik::Bytes envelope =
        (mode & 1) ? zorvik::testing::signedEnvelope(fixture.signer, rest) : zorvik::Bytes(rest.begin(), rest.end());
    try {
        const auto catalog = zorvik::CatalogVerifier::verifyCatalog(envelope, fixture.publicKey, fixture.policy,
                                                                    (mode & 2) ? fixture.current : std::nullopt);
        // A catalog that passed must hold what the checks promise.
        if (catalog.themes.size() > zorvik::CatalogVerifier::maxThemes || catalog.schemaVersion != 1) __builtin_trap();
    } catch (const zorvik::DistributionError&) {
    } catch (const zorvik::JSONDecodeError&) {
    }
    return 0;
}
