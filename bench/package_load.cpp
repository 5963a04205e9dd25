// Loading a version-1 package whose master is a 4096×4096 PNG, against the floor of the same work
// done bare: reading the file, its SHA-256 and a plain libpng decode.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "bench/ratio_reporter.h"
#include "base/files.h"
#include "base/sha256.h"
#include "core/package/loaded_scene.h"
#include "platform/graphics/png_encode.h"
#include "helpers/package_builder.h"

namespace {

// At 4096 pixels a side, the raw RGB buffer is 4096 × 4096 × 3 = 50,331,648 bytes before PNG
// encoding.
constexpr int kSide = 4096;

// Gradients with a little deterministic grain: compresses to a few MiB like real artwork.
zorvik::Bytes masterPNG() {
    zorvik::Bytes rgb(static_cast<std::size_t>(kSide) * kSide * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Linear congruential step whose unsigned arithmetic wraps modulo 2^32, so every run
            // produces the same grain; the top bit alone picks 0 or 1.
            seed = seed * 1664525 + 1013904223;
            const int grain = static_cast<int>(seed >> 31);  // 0 or 1
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kSide + x) * 3];
            p[0] = static_cast<std::uint8_t>(x / 16 + grain);
            p[1] = static_cast<std::uint8_t>(y / 16 + grain);
            p[2] = static_cast<std::uint8_t>((x + y) / 32 + grain);
        }
    zorvik::PNGPixels pixels;
    pixels.width = kSide;
    pixels.height = kSide;
    pixels.colorType = zorvik::PNGColorType::rgb;
    pixels.data = rgb.data();
    pixels.bytesPerRow = static_cast<std::size_t>(kSide) * 3;
    return zorvik::encodePNG(pixels);
}

zorvik::test::PackageBuilder& package() {
    // Built once, on the first call, and deliberately heap-allocated so that main can delete it
    // after the benchmarks run; every later call returns the same package directory.
    static zorvik::test::PackageBuilder* builder = [] {
        auto* b = new zorvik::test::PackageBuilder();
        b->addAsset("master.png", masterPNG(), kSide, kSide);
        b->writeManifest();
        return b;
    }();
    return *builder;
}

struct Reader {
    const zorvik::Bytes* file;
    std::size_t offset;
};

void readCallback(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // offset never passes the file size, so the subtraction cannot underflow; png_error longjmps
    // back to the setjmp in decodeBare, which then returns false.
    if (length > r->file->size() - r->offset) png_error(png, "short");
    std::memcpy(out, r->file->data() + r->offset, length);
    r->offset += length;
}

bool decodeBare(png_structp png, png_infop info, std::vector<png_bytep>& rows, zorvik::Bytes& pixels) {
    // Must be armed before any libpng read call: a decode error jumps back here with a nonzero
    // value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // Adds an opaque alpha byte after each RGB triple, so rows become w × 4 bytes (16,384 for 4096
    // pixels, 64 MiB in all); png_read_update_info applies this before the sizes are used.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(static_cast<std::size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    return true;
}

void BM_Floor(benchmark::State& state) {
    const auto path = package().directory() / "master.png";
    for (auto _ : state) {
        // The file is read inside the loop so the floor includes the file read; the 8 << 20 cap is
        // 8 MiB.
        const zorvik::Bytes file = zorvik::readFileCapped(path, 8 << 20);
        benchmark::DoNotOptimize(zorvik::sha256(file));
        Reader reader{&file, 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &reader, readCallback);
        std::vector<png_bytep> rows;
        zorvik::Bytes pixels;
        // Even on failure the read structs are destroyed, so nothing leaks across iterations.
        if (!decodeBare(png, info, rows, pixels)) state.SkipWithError("libpng failed");
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LoadPackage(benchmark::State& state) {
    const auto directory = package().directory();
    for (auto _ : state) benchmark::DoNotOptimize(zorvik::LoadedScene::load(directory));
    // Set after the loop, it reports the master PNG's compressed size beside the timings.
    state.counters["masterBytes"] = static_cast<double>(std::filesystem::file_size(directory / "master.png"));
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    const int status =
        runWithRatio(argc, argv, "BM_LoadPackage", "BM_Floor", "v1 package load / libpng + SHA-256 floor", 1.15);
    // Deleted only after every benchmark has finished with package().
    delete &package();
    return status;
}
