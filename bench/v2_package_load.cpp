// Loading a version-2 package whose master is an 8192×8192 lossless WebP, against the floor of
// the same work done by hand (libwebp decode of the master + SHA-256 of every file), and the
// resident memory of that load. Prints the ratio and the memory figures after the runs.
#include <benchmark/benchmark.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "base/files.h"
#include "base/sha256.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/package/webp_master.h"
#include "helpers/package_builder_v2.h"

namespace {

using namespace zorvik;

constexpr int kSide = 8192;

// Artwork-like content: broad gradients with a little deterministic grain, so the file has the
// entropy of a painted master (tens of MB) rather than of a flat test pattern. Encoded with the
// fastest lossless settings to keep the set-up short; the decoder's work depends on the stream.
Bytes makeMaster() {
    std::vector<std::uint8_t> rgb(3ull * kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const int grain = static_cast<int>(h % 5) - 2;
            std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * kSide + x)];
            p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / (kSide - 1) + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / (kSide - 1) + grain, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp((x + y) / 64 % 256 + grain, 0, 255));
        }
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.method = 0;
    config.quality = 0;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = kSide;
    picture.height = kSide;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    WebPPictureImportRGB(&picture, rgb.data(), 3 * kSide);
    const bool encoded = WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    Bytes file(writer.mem, writer.mem + (encoded ? writer.size : 0));
    WebPMemoryWriterClear(&writer);
    return file;
}

std::unique_ptr<test::V2PackageBuilder> builtPackage;

test::V2PackageBuilder& package() {
    if (!builtPackage) {
        auto b = std::make_unique<test::V2PackageBuilder>();
        const Bytes master = makeMaster();
        std::printf("master: %dx%d lossless WebP of %.1f MB\n", kSide, kSide, master.size() / 1e6);
        b->addAsset("master.webp", master, kSide, kSide, "webp");
        b->useAsMaster("master.webp");
        b->write();
        builtPackage = std::move(b);
    }
    return *builtPackage;
}

void BM_Floor(benchmark::State& state) {
    auto& p = package();
    const auto dir = p.directory();
    std::vector<std::uint8_t> pixels(4ull * kSide * kSide);
    for (auto _ : state) {
        const Bytes manifest = p.package.readFile("manifest.json");
        const Bytes master = p.package.readFile("master.webp");
        benchmark::DoNotOptimize(sha256(manifest));
        benchmark::DoNotOptimize(sha256(master));
        if (!WebPDecodeRGBAInto(master.data(), master.size(), pixels.data(), pixels.size(), 4 * kSide))
            state.SkipWithError("decode failed");
        benchmark::ClobberMemory();
    }
}

void BM_LoadPackage(benchmark::State& state) {
    auto& p = package();
    for (auto _ : state) {
        auto scene = LoadedScene::load(p.directory());
        benchmark::DoNotOptimize(scene.get());
    }
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->MinTime(3);

std::map<std::string, long> memoryStatus() {
    std::ifstream status("/proc/self/status");
    std::map<std::string, long> kib;
    for (std::string line; std::getline(status, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        kib[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
    }
    return kib;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void reportMemory() {
    auto& p = package();
    const double masterMiB = 4.0 * kSide * kSide / (1 << 20);
    resetPeak();
    const auto before = memoryStatus();
    auto scene = LoadedScene::load(p.directory());
    const auto after = memoryStatus();
    const double peak = (after.at("VmHWM") - before.at("VmRSS")) / 1024.0;
    std::printf("\nmemory of one load (decoded master %.0f MiB, goal: peak <= %.0f MiB):\n", masterMiB,
                1.1 * masterMiB + 64);
    std::printf("  peak resident growth during the load: %.1f MiB (%.2f x master)\n", peak, peak / masterMiB);
    std::printf("  resident after the load: anon %+.1f MiB, file %+.1f MiB, shmem %+.1f MiB\n",
                (after.at("RssAnon") - before.at("RssAnon")) / 1024.0,
                (after.at("RssFile") - before.at("RssFile")) / 1024.0,
                (after.at("RssShmem") - before.at("RssShmem")) / 1024.0);
    // Reading every pixel brings the pages in; they must come from the file, not private memory.
    const ImageRef master = scene->images().at("master.webp");
    std::uint64_t sum = 0;
    for (int y = 0; y < master->height(); ++y)
        for (std::size_t x = 0; x < master->bytesPerRow(); x += 4096) sum += master->row(y)[x];
    benchmark::DoNotOptimize(sum);
    const auto touched = memoryStatus();
    std::printf("  after reading every pixel page: anon %+.1f MiB, file %+.1f MiB, shmem %+.1f MiB\n",
                (touched.at("RssAnon") - before.at("RssAnon")) / 1024.0,
                (touched.at("RssFile") - before.at("RssFile")) / 1024.0,
                (touched.at("RssShmem") - before.at("RssShmem")) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // A desktop session's runtime folder is a tmpfs; without one (a bare shell or CI), use a private
    // tmpfs folder so the figures describe the application's set-up rather than the disk fallback.
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        char pattern[] = "/dev/shm/zorvik-bench-XXXXXX";
        if (::mkdtemp(pattern)) {
            runtime = pattern;
            ::setenv("XDG_RUNTIME_DIR", pattern, 1);
        }
    }
    std::printf("temporary masters in %s\n", V2WebPMaster::temporaryFolder().c_str());
    package();  // built outside every measurement
    const int status = runWithRatio(argc, argv, "BM_LoadPackage", "BM_Floor",
                                    "v2 package load / (WebP decode + SHA-256)", 1.2);
    reportMemory();
    builtPackage.reset();  // removes the package folder
    if (!runtime.empty()) removeItemQuietly(runtime);
    return status;
}
