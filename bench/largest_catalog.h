/*
 * Builds, on first call of either accessor, a catalog at its size limit; each accessor keeps its
 * own instance. The constructor fills 1,000 themes, pads the JSON with a notes string until the
 * estimated envelope just fits the verifier's cap, signs the payload and wraps it, then turns a
 * renumbered copy of the same JSON into previous.
 */
#pragma once

// The largest signed catalog the application accepts: 1,000 themes, each titled in 16 languages,
// padded to the 4,000,000-byte envelope cap, signed with a key of its own; and an older version of
// it to verify against.

#include <stdexcept>
#include <string>

#include "distribution/catalog_verifier.h"
#include "tests/distribution/catalog_fixture.h"

namespace zorvik::bench {

struct LargestCatalog {
    zorvik::testing::Ed25519Signer signer = zorvik::testing::Ed25519Signer::generate();
    // Reads signer, so signer must stay declared above this field.
    Bytes publicKey = signer.publicKey();
    NetworkPolicy policy{*Url::parse(zorvik::testing::kOrigin)};
    Bytes payload;
    Bytes signature;
    Bytes envelope;
    ThemeCatalog previous;

    LargestCatalog() {
        auto catalog = zorvik::testing::catalogJSON(8);
        catalog["themes"] = nlohmann::json::array();
        const char* languages[] = {"en", "de", "fr", "es", "it", "nl", "pt", "sv", "da", "fi", "pl", "cs",
                                   "ja", "zh", "ko", "ru"};
        for (int i = 0; i < 1000; ++i) {
            auto theme = zorvik::testing::themeJSON("theme-" + std::to_string(i), 2);
            nlohmann::json titles;
            for (const char* language : languages) {
                std::string title = std::string("Quiet harbour at dusk with boats and gulls, number ") +
                                    std::to_string(i) + " (" + language + ") — Stille Hafenbucht, Möwen";
                // Pads every title to exactly 130 bytes, so each theme adds the same size whatever
                // its number.
                title.resize(130, '.');
                titles[language] = title;
            }
            theme["titles"] = titles;
            catalog["themes"].push_back(theme);
        }
        // Fill up to the envelope cap with a key the catalog ignores.
        const auto envelopeSize = [&](std::size_t payloadSize) { return (payloadSize + 2) / 3 * 4 + 128; };
        const std::size_t base = catalog.dump().size();
        std::size_t padding = 0;
        while (envelopeSize(base + padding + 16) <= CatalogVerifier::maxEnvelopeBytes) ++padding;
        catalog["notes"] = std::string(padding, 'n');
        payload = zorvik::testing::bytesOf(catalog.dump());
        signature = signer.sign(payload);
        envelope = zorvik::testing::envelopeOf(payload, signature);
        // The real envelope is checked because the loop only estimated its size.
        if (envelope.size() > CatalogVerifier::maxEnvelopeBytes) throw std::runtime_error("envelope over the cap");

        // Catalog version 7 and every theme at version 1, parsed into previous.
        auto older = catalog;
        older["version"] = 7;
        for (auto& theme : older["themes"]) theme["version"] = 1;
        previous = ThemeCatalog::fromJSON(older);
    }
};

const LargestCatalog& largest() {
    static const LargestCatalog catalog;
    return catalog;
}

inline const LargestCatalog& largestCatalog() {
    static const LargestCatalog catalog;
    return catalog;
}

}  // namespace zorvik::bench
