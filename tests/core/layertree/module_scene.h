#pragma once

// Version-2 packages holding the simulated and sky modules, over the grey master of the pixel
// scene (320 x 180, shown 640 x 360; loop 4 s, period 8 s).

#include <cstdint>
#include <vector>

#include "tree_fixture.h"

namespace zorvik::test {

// A width x height image whose left half is one colour and right half another.
inline Bytes halvesPNG(int width, int height, std::array<std::uint8_t, 3> left, std::array<std::uint8_t, 3> right) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& c = x < width / 2 ? left : right;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return encodePNGFromRGBA(width, height, rgba.data(), static_cast<std::size_t>(width) * 4);
}

inline json sceneSprite() {
    return {{"file", "sprite.png"}, {"u", 0.2}, {"v", 0.5},  {"width", 0.1}, {"pivot", {{"u", 0.5}, {"v", 1}}},
            {"flip", true},         {"swingDegrees", 8},     {"cyclesPerLoop", 1},
            {"gust", {{"minimum", 0.3}, {"loops1", 1}, {"loops2", 2}}},
            {"motion", {{"breathFraction", 0.2}, {"breathsPerLoop", 1}}}};
}

inline json sceneDrifter() {
    return {{"file", "drifter.png"}, {"width", 0.1}, {"v", 0.15}, {"loopsPerCrossing", 2},
            {"glow", {{"file", "glow.png"}, {"cycles", {1, 2, 3, 4}}, {"periodLoops", 1}}}};
}

inline json sceneFlock() {
    return {{"kind", "BIRD"}, {"region", region(0.5, 0.05, 0.95, 0.3)}, {"count", 3}, {"sizeDp", 30},
            {"color", 0x202020}, {"seed", 5}};
}

inline json sceneSteam() { return {{"u", 0.8}, {"v", 0.9}, {"width", 0.1}, {"height", 0.3}, {"alpha", 0.9}}; }

inline json sceneTwinkle() {
    return {{"u", 0.9}, {"v", 0.1}, {"sizeDp", 6}, {"layer", "sky"}, {"color", 0xFFFF80}, {"cyclesPerLoop", 1}};
}

inline json sceneShootingStar() {
    return {{"fromU", 0.1}, {"fromV", 0.1}, {"toU", 0.6}, {"toV", 0.3}, {"at", 0.25}, {"durationSeconds", 1.5}};
}

inline json sceneFlipbook() {
    return {{"files", {"f0.png", "f1.png"}}, {"u", 0.45}, {"v", 0.6}, {"width", 0.1}, {"fps", 1},
            {"crossfade", true}};
}

// The pixel scene with every sky module and a crossfading flipbook, and no blink, rings or light.
struct SkyPackage : ScenePackage {
    SkyPackage() : ScenePackage(false) {
        builder.addAsset("sprite.png", halvesPNG(32, 32, {255, 0, 0}, {0, 255, 0}), 32, 32, "png");
        builder.addAsset("drifter.png", solidPNG(16, 8, 0, 0, 255), 16, 8, "png");
        builder.addAsset("glow.png", solidPNG(16, 8, 255, 255, 255, 128), 16, 8, "png");
        builder.addAsset("f0.png", solidPNG(8, 8, 0, 255, 255), 8, 8, "png");
        builder.addAsset("f1.png", solidPNG(8, 8, 255, 255, 0), 8, 8, "png");
        builder.document["sprites"] = {sceneSprite()};
        builder.document["drifters"] = {sceneDrifter()};
        builder.document["flocks"] = {sceneFlock()};
        builder.document["steam"] = {sceneSteam()};
        builder.document["twinkles"] = {sceneTwinkle()};
        builder.document["shootingStars"] = {sceneShootingStar()};
        builder.document["flipbooks"] = {sceneFlipbook()};
    }
};

// Atmosphere entries, in this order: SNOW behind the sprites, SMOKE, a wandering FIREFLY, a
// flying FIREFLY, LEAF (each of a few particles).
inline json atmosphere(bool smoke = true) {
    json entries = json::array();
    entries.push_back({{"kind", "SNOW"}, {"region", region(0, 0, 1, 0.5)}, {"count", 3}, {"seed", 3}, {"sizeDp", 4},
                       {"color", 0xFFFFFF}, {"behindSprites", true}});
    if (smoke)
        entries.push_back({{"kind", "SMOKE"}, {"region", region(0.2, 0.4, 0.4, 0.9)}, {"count", 3}, {"seed", 2},
                           {"sizeDp", 30}, {"color", 0xDDDDDD}});
    entries.push_back({{"kind", "FIREFLY"}, {"region", region(0.1, 0.5, 0.9, 0.9)}, {"count", 2}, {"seed", 4},
                       {"sizeDp", 4}, {"color", 0xFFEE88}, {"cyclesPerLoop", 1}});
    entries.push_back({{"kind", "FIREFLY"}, {"region", region(0.1, 0.1, 0.9, 0.5)}, {"count", 2}, {"seed", 5},
                       {"sizeDp", 4}, {"color", 0xFFEE88}, {"flight", 0.2}, {"flightCycles", 1}});
    entries.push_back({{"kind", "LEAF"}, {"region", region(0.1, 0.1, 0.9, 0.9)}, {"count", 2}, {"seed", 1},
                       {"sizeDp", 12}, {"sheet", "leaves.png"},
                       {"cells", {{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}}}},
                       {"sources", {{{"u", 0.5}, {"v", 0.2}}}}});
    return entries;
}

struct AtmospherePackage : ScenePackage {
    explicit AtmospherePackage(bool smoke = true) : ScenePackage(false) {
        builder.addAsset("leaves.png", halvesPNG(16, 8, {200, 120, 0}, {120, 200, 0}), 16, 8, "png");
        builder.document["particles"] = atmosphere(smoke);
    }
};

}  // namespace zorvik::test
