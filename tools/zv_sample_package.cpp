// zv-sample-package <directory>: writes a small valid version-1 theme package (a generated
// dawn-sky master and its manifest) into the directory, creating it when needed.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/base/files.h"
#include "core/base/sha256.h"
#include "platform/graphics/png_encode.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A dawn sky: deep blue at the top warming to amber at the horizon, with a soft sun.
zorvik::Bytes dawnSkyRGBA() {
    zorvik::Bytes rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double t = static_cast<double>(y) / (kHeight - 1);
            const double sun = std::exp(-(std::pow(x - kWidth * 0.7, 2) + std::pow(y - kHeight * 0.78, 2)) / 900.0);
            auto mix = [&](double top, double bottom) {
                return static_cast<std::uint8_t>(std::lround(std::min(255.0, top + (bottom - top) * t + 90 * sun)));
            };
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            p[0] = mix(24, 250);
            p[1] = mix(38, 170);
            p[2] = mix(92, 96);
            p[3] = 255;
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-sample-package <directory>\n");
        return 1;
    }
    try {
        const std::filesystem::path directory = argv[1];
        std::filesystem::create_directories(directory);
        const zorvik::Bytes rgba = dawnSkyRGBA();
        const zorvik::Bytes master = zorvik::encodePNGFromRGBA(kWidth, kHeight, rgba.data(), kWidth * 4);
        const nlohmann::json manifest = {
            {"schemaVersion", 1},
            {"product", "zorvik"},
            {"id", "sample-dawn"},
            {"background", "master.png"},
            {"scene", {{"loopSeconds", 12}, {"warps", {{{"kind", "DRIFT"}, {"cyclesPerLoop", 2}}}}}},
            {"assets",
             {{"master.png",
               {{"sha256", zorvik::sha256HexOf(master)},
                {"bytes", master.size()},
                {"width", kWidth},
                {"height", kHeight}}}}},
            {"desktop",
             {{"source", {{"size", {kWidth, kHeight}}}},
              {"dpReference", {{"window", {1440, 900}}, {"phoneBackground", {390, 844}}}},
              {"focusV", 0.5}}},
        };
        zorvik::writeFileAtomically(directory / "master.png", master);
        zorvik::writeFileAtomically(directory / "manifest.json", manifest.dump(2) + "\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zv-sample-package: %s\n", e.what());
        return 1;
    }
}
