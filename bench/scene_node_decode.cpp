// SceneNode decoding of a 500 KB manifest against nlohmann's parse of the same text alone.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/json/scene_node.h"

namespace {

// A version-2-like manifest of about 500 KB: many section entries with numbers, strings, nested
// objects and arrays, as the section readers see them.
const std::string& manifestText() {
    // The text is built once, on the first call, and then shared by both benchmarks, so neither
    // one times its generation and both parse exactly the same bytes.
    static const std::string text = [] {
        nlohmann::json root = {{"schemaVersion", 2},  {"product", "zorvik"}, {"id", "bench-theme"},
                               {"loopSeconds", 12.5}, {"period", 25},        {"focus", {{"u", 0.5}, {"v", 0.42}}}};
        nlohmann::json sprites = nlohmann::json::array();
        // Thanks to the short circuit, the costly dump of the whole array runs only when i is a
        // multiple of 100. The array therefore grows in batches of 100 entries until its
        // serialized form reaches 500,000 bytes.
        for (int i = 0; i % 100 != 0 || sprites.dump().size() < 500'000; ++i) {
            nlohmann::json points = nlohmann::json::array();
            // Each entry gets six polygon points. Their u values shift by i * 1e-4, so numbers
            // differ from entry to entry.
            for (int k = 0; k < 6; ++k) points.push_back({{"u", 0.1 + 0.013 * k + i * 1e-4}, {"v", 0.25 + 0.01 * k}});
            // The colour values run above the signed 32-bit range (4278255360 > 2^31), and "note"
            // adds a null, so the decoder meets those cases in every entry.
            sprites.push_back({{"id", "sprite-" + std::to_string(i)},
                               {"image", "sprite-" + std::to_string(i % 24) + ".png"},
                               {"region", {{"left", 0.1}, {"top", 0.2}, {"right", 0.35 + i * 1e-5}, {"bottom", 0.6}}},
                               {"cyclesPerLoop", i % 7 + 1},
                               {"speedDp", {{"min", 1.25}, {"max", 3.5 + i % 3}}},
                               {"color", 4278255360u + static_cast<unsigned>(i)},
                               {"additive", i % 2 == 0},
                               {"mask", {{"featherPx", 6}, {"polygon", points}}},
                               {"note", nullptr}});
        }
        root["sprites"] = sprites;
        return root.dump();
    }();
    return text;
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = manifestText();
    // DoNotOptimize keeps the parsed result alive, so the parse cannot be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    // Throughput is iterations times size: for example, 1,000 iterations over 500,000 bytes report
    // 500 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SceneNodeDecode(benchmark::State& state) {
    const std::string& text = manifestText();
    for (auto _ : state) benchmark::DoNotOptimize(zorvik::SceneNode::decode(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // This reports the real text size, which ends somewhat above 500,000 bytes because growth
    // stops only at a batch boundary.
    state.counters["manifestBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SceneNodeDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // The ratio is SceneNode decode over nlohmann parse, set against the bound 1.3.
    return runWithRatio(argc, argv, "BM_SceneNodeDecode", "BM_NlohmannParse", "SceneNode decode / nlohmann parse", 1.3);
}
