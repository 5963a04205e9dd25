// zv-sample-package <directory>: writes a small valid version-1 theme package (a generated
// dawn-sky master, twinkling stars and a shooting star) into the directory, creating it when
// needed. The application installs and plays it.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/sha256.h"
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
            {"scene",
             {{"loopSeconds", 12},
              // Stars still out in the dark top of the sky, and one streak across it per loop:
              // modules both the layer tree and the reference renderer draw, so the package plays.
              {"twinkles",
               {{{"u", 0.12}, {"v", 0.08}, {"sizeDp", 1.4}, {"cyclesPerLoop", 3}, {"phase", 0.0}},
                {{"u", 0.34}, {"v", 0.15}, {"sizeDp", 1.0}, {"cyclesPerLoop", 2}, {"phase", 1.7}},
                {{"u", 0.58}, {"v", 0.05}, {"sizeDp", 1.2}, {"cyclesPerLoop", 4}, {"phase", 3.1}},
                {{"u", 0.86}, {"v", 0.12}, {"sizeDp", 0.9}, {"cyclesPerLoop", 3}, {"phase", 4.4}}}},
              {"shootingStars",
               {{{"fromU", 0.2},
                 {"fromV", 0.06},
                 {"toU", 0.45},
                 {"toV", 0.22},
                 {"at", 0.3},
                 {"durationSeconds", 1.5}}}}}},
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
