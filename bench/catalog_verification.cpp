// Verifying the largest envelope the catalog allows (4,000,000 bytes, 1,000 themes) against the
// floor of any verifier: one JSON parse of the payload and one Ed25519 verification. The floor is
// measured twice, with the plain JSON parser and with the strict one (duplicate keys and deep
// nesting refused) that the catalog must be read with.
//
// A second input is an envelope at the size cap made of ~360,000 distinct extra members around a
// small signed catalog: the most work an envelope can ask of the reader before its signature is
// checked. Its floor is one plain parse of the envelope and of its payload plus the verification.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/largest_catalog.h"
#include "base/base64.h"
#include "base/json.h"
#include "distribution/catalog_verifier.h"
#include "distribution/ed25519.h"
#include "tests/distribution/catalog_fixture.h"

namespace zorvik {
namespace {

using nlohmann::json;

struct ManyMemberEnvelope {
    testing::Ed25519Signer signer = testing::Ed25519Signer::generate();
    Bytes publicKey = signer.publicKey();
    NetworkPolicy policy{*Url::parse(testing::kOrigin)};
    Bytes payload = testing::bytesOf(testing::catalogJSON().dump());
    Bytes envelope = testing::envelopeWithExtraMembers(signer, payload, CatalogVerifier::maxEnvelopeBytes);
};

const ManyMemberEnvelope& manyMembers() {
    static const ManyMemberEnvelope envelope;
    return envelope;
}

void BM_VerifyManyMemberEnvelope(benchmark::State& state) {
    const auto& c = manyMembers();
    for (auto _ : state) {
        auto catalog = CatalogVerifier::verifyCatalog(c.envelope, c.publicKey, c.policy, std::nullopt);
        benchmark::DoNotOptimize(catalog);
    }
    state.counters["envelopeBytes"] = static_cast<double>(c.envelope.size());
}

void BM_ManyMemberFloor(benchmark::State& state) {
    const auto& c = manyMembers();
    const Ed25519PublicKey key(c.publicKey);
    const auto text = [](const Bytes& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    for (auto _ : state) {
        auto envelope = json::parse(text(c.envelope));
        const auto signature = base64DecodeStrict(envelope["signature"].get<std::string>());
        if (!signature || !key.isValidSignature(*signature, c.payload)) state.SkipWithError("signature");
        auto parsed = json::parse(text(c.payload));
        benchmark::DoNotOptimize(parsed);
    }
}

void BM_VerifyLargestCatalog(benchmark::State& state) {
    const auto& c = bench::largestCatalog();
    for (auto _ : state) {
        auto catalog = CatalogVerifier::verifyCatalog(c.envelope, c.publicKey, c.policy, std::nullopt);
        benchmark::DoNotOptimize(catalog);
    }
    state.counters["envelopeBytes"] = static_cast<double>(c.envelope.size());
}

void BM_VerifyLargestCatalogAgainstCurrent(benchmark::State& state) {
    const auto& c = bench::largestCatalog();
    const std::optional<ThemeCatalog> current = c.previous;
    for (auto _ : state) {
        auto catalog = CatalogVerifier::verifyCatalog(c.envelope, c.publicKey, c.policy, current);
        benchmark::DoNotOptimize(catalog);
    }
}

// One Ed25519 verification and one JSON parse of the payload, plain or strict.
void BM_Floor(benchmark::State& state, bool strict) {
    const auto& c = bench::largestCatalog();
    const Ed25519PublicKey key(c.publicKey);
    const std::string_view text(reinterpret_cast<const char*>(c.payload.data()), c.payload.size());
    for (auto _ : state) {
        if (!key.isValidSignature(c.signature, c.payload)) state.SkipWithError("signature");
        auto parsed = strict ? parseJSONStrict(text) : json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
}

BENCHMARK(BM_VerifyLargestCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLargestCatalogAgainstCurrent)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, plainParse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, strictParse, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyManyMemberEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyMemberFloor)->Unit(benchmark::kMillisecond);

// Remembers each run's time so the ratio to the floor can be printed after the table; with
// --benchmark_repetitions the median of the repetitions is used.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::optional<double> median(const std::string& name) const {
        if (const auto reported = medians_.find(name); reported != medians_.end()) return reported->second;
        const auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) return std::nullopt;
        auto values = found->second;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zorvik::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Medians, against the goal every verdict line of the benchmarks states.
    const auto verdict = [](const std::string& label, double ratio) {
        std::printf("ratio %s (median): %.3f (goal <= 1.5) %s\n", label.c_str(), ratio, ratio <= 1.5 ? "met" : "NOT met");
    };
    for (const char* floorName : {"BM_Floor/plainParse", "BM_Floor/strictParse"}) {
        const auto floor = reporter.median(floorName);
        if (!floor || *floor <= 0) continue;
        for (const char* name : {"BM_VerifyLargestCatalog", "BM_VerifyLargestCatalogAgainstCurrent"})
            if (const auto time = reporter.median(name)) verdict(std::string(name) + " / " + floorName, *time / *floor);
    }
    const auto many = reporter.median("BM_VerifyManyMemberEnvelope");
    const auto manyFloor = reporter.median("BM_ManyMemberFloor");
    if (many && manyFloor && *manyFloor > 0)
        verdict("BM_VerifyManyMemberEnvelope / BM_ManyMemberFloor", *many / *manyFloor);
    return 0;
}
