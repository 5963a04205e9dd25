// Verifying the largest envelope the catalog allows (4,000,000 bytes, 1,000 themes) against the
// floor of any verifier: one JSON parse of the payload and one Ed25519 verification. The floor is
// measured twice, with the plain JSON parser and with the strict one (duplicate keys and deep
// nesting refused) that the catalog must be read with.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "core/base/json.h"
#include "distribution/catalog_verifier.h"
#include "distribution/ed25519.h"
#include "tests/distribution/catalog_fixture.h"

namespace zorvik {
namespace {

using nlohmann::json;

struct LargestCatalog {
    testing::Ed25519Signer signer = testing::Ed25519Signer::generate();
    Bytes publicKey = signer.publicKey();
    NetworkPolicy policy{*Url::parse(testing::kOrigin)};
    Bytes payload;
    Bytes signature;
    Bytes envelope;
    ThemeCatalog previous;

    LargestCatalog() {
        auto catalog = testing::catalogJSON(8);
        catalog["themes"] = json::array();
        const char* languages[] = {"en", "de", "fr", "es", "it", "nl", "pt", "sv", "da", "fi", "pl", "cs",
                                   "ja", "zh", "ko", "ru"};
        for (int i = 0; i < 1000; ++i) {
            auto theme = testing::themeJSON("theme-" + std::to_string(i), 2);
            json titles;
            for (const char* language : languages) {
                std::string title = std::string("Quiet harbour at dusk with boats and gulls, number ") +
                                    std::to_string(i) + " (" + language + ") — Stille Hafenbucht, Möwen";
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
        payload = testing::bytesOf(catalog.dump());
        signature = signer.sign(payload);
        envelope = testing::envelopeOf(payload, signature);
        if (envelope.size() > CatalogVerifier::maxEnvelopeBytes) throw std::runtime_error("envelope over the cap");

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

void BM_VerifyLargestCatalog(benchmark::State& state) {
    const auto& c = largest();
    for (auto _ : state) {
        auto catalog = CatalogVerifier::verifyCatalog(c.envelope, c.publicKey, c.policy, std::nullopt);
        benchmark::DoNotOptimize(catalog);
    }
    state.counters["envelopeBytes"] = static_cast<double>(c.envelope.size());
}

void BM_VerifyLargestCatalogAgainstCurrent(benchmark::State& state) {
    const auto& c = largest();
    const std::optional<ThemeCatalog> current = c.previous;
    for (auto _ : state) {
        auto catalog = CatalogVerifier::verifyCatalog(c.envelope, c.publicKey, c.policy, current);
        benchmark::DoNotOptimize(catalog);
    }
}

void BM_Floor_ParsePayloadAndVerifySignature(benchmark::State& state) {
    const auto& c = largest();
    const Ed25519PublicKey key(c.publicKey);
    for (auto _ : state) {
        if (!key.isValidSignature(c.signature, c.payload)) state.SkipWithError("signature");
        auto parsed = json::parse(c.payload.begin(), c.payload.end());
        benchmark::DoNotOptimize(parsed);
    }
}

void BM_Floor_StrictParsePayloadAndVerifySignature(benchmark::State& state) {
    const auto& c = largest();
    const Ed25519PublicKey key(c.publicKey);
    for (auto _ : state) {
        if (!key.isValidSignature(c.signature, c.payload)) state.SkipWithError("signature");
        auto parsed = parseJSONStrict(std::string_view(reinterpret_cast<const char*>(c.payload.data()), c.payload.size()));
        benchmark::DoNotOptimize(parsed);
    }
}

BENCHMARK(BM_VerifyLargestCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLargestCatalogAgainstCurrent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ParsePayloadAndVerifySignature)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_StrictParsePayloadAndVerifySignature)->Unit(benchmark::kMillisecond);

// Remembers each run's time so the ratio to the floor can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zorvik::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& times = reporter.times;
    for (const char* floorName :
         {"BM_Floor_ParsePayloadAndVerifySignature", "BM_Floor_StrictParsePayloadAndVerifySignature"}) {
        const auto floor = times.find(floorName);
        if (floor == times.end() || floor->second <= 0) continue;
        for (const char* name : {"BM_VerifyLargestCatalog", "BM_VerifyLargestCatalogAgainstCurrent"})
            if (const auto found = times.find(name); found != times.end())
                std::printf("%s / %s = %.2f (goal <= 1.5)\n", name, floorName, found->second / floor->second);
    }
    return 0;
}
