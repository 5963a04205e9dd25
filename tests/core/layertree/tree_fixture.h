#pragma once

// Packages and trees for the layer-tree tests. The version-2 scene is small but real: a flat
// grey 320 x 180 master (so a 640 x 360 view shows it at twice its size, uncropped), a red
// closed-eye patch, two water rings and a light, with a period of two loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/fake_simulations.h"
#include "helpers/fake_zones.h"
#include "helpers/package_builder_v2.h"
#include "helpers/pixel_difference.h"

namespace zorvik::test {

using nlohmann::json;

inline Bytes solidPNG(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    return encodePNGFromRGBA(width, height, rgba.data(), static_cast<std::size_t>(width) * 4);
}

inline json region(double l, double t, double r, double b) {
    return {{"left", l}, {"top", t}, {"right", r}, {"bottom", b}};
}

constexpr int kMasterWidth = 320, kMasterHeight = 180;
constexpr std::uint8_t kGrey = 100;

// The blink of the pixel scene: its patch covers (0.4, 0.3)-(0.6, 0.5) of the artwork, and its
// one blink of the two-loop span starts at 2 s (closed from 2.36 to 2.495 s).
inline json sceneBlink() {
    return {{"closedPatchRes", "patch.png"},
            {"closedPatch", region(0.4, 0.3, 0.6, 0.5)},
            {"leftEye", region(0.42, 0.38, 0.48, 0.42)},
            {"rightEye", region(0.52, 0.38, 0.58, 0.42)},
            {"timesInSpan", {0.25}},
            {"periodLoops", 2},
            {"durationSeconds", 0.9}};
}

inline json sceneRings() {
    return json::array({{{"u", 0.25},
                         {"v", 0.75},
                         {"radius", 0.1},
                         {"color", 0xFFFFFF},
                         {"alpha", 0.8},
                         {"ringCount", 2},
                         {"widthDp", 8}}});
}

inline json sceneLight() {
    return {{"amount", 0.02}, {"warmColor", 0xFF8000}, {"coolColor", 0x0080FF}, {"cyclesPerLoop", 1}};
}

// A version-2 package with a grey master and, unless told otherwise, the blink, rings and light.
struct ScenePackage {
    V2PackageBuilder builder;

    explicit ScenePackage(bool effects = true) {
        builder.document["loopSeconds"] = 4;
        builder.document["period"] = 8;
        builder.addAsset("master.png", solidPNG(kMasterWidth, kMasterHeight, kGrey, kGrey, kGrey), kMasterWidth,
                         kMasterHeight, "png");
        builder.useAsMaster("master.png");
        if (!effects) return;
        builder.addAsset("patch.png", solidPNG(64, 36, 255, 0, 0), 64, 36, "png");
        builder.document["blinks"] = {sceneBlink()};
        builder.document["waterRings"] = sceneRings();
        builder.document["light"] = sceneLight();
    }

    std::shared_ptr<DesktopTheme> load() {
        builder.write();
        return DesktopTheme::load(builder.directory(), "test-theme");
    }
};

// A version-1 package: a grey master and whatever scene the test writes.
struct Version1Package {
    PackageBuilder builder;

    explicit Version1Package(const json& scene) {
        builder.manifest["background"] = "master.png";
        builder.addAsset("master.png", solidPNG(kMasterWidth, kMasterHeight, kGrey, kGrey, kGrey), kMasterWidth,
                         kMasterHeight);
        builder.manifest["scene"] = scene;
    }
    std::shared_ptr<DesktopTheme> load() {
        builder.writeManifest();
        return DesktopTheme::load(builder.directory(), "test-theme");
    }
};

struct TreeOptions {
    std::string variant = "grid24";
    bool reduceMotion = false;
    bool metalFireflyZones = false;
    V2Tuning tuning;
    double width = 640;
    double height = 360;
    double scale = 1;
    bool rainEnabled = true;
};

inline TreeOptions variant(const char* name, bool metalFireflyZones = false) {
    TreeOptions options;
    options.variant = name;
    options.metalFireflyZones = metalFireflyZones;
    return options;
}

// Zone entries of the manifest.
inline json waterZone() {
    return {{"id", "pond"},     {"mode", "water"},      {"region", region(0.1, 0.6, 0.9, 0.9)},
            {"fps", 24},        {"displacementPx", 2},  {"bands", json::array()},
            {"ripples", json::array()}, {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}};
}

inline json breathZone() {
    return {{"id", "chest"}, {"mode", "breath"}, {"region", region(0.1, 0.1, 0.4, 0.4)},
            {"fps", 20},     {"displacementPx", 3}, {"cyclesPerLoop", 2}};
}

inline json opaqueFieldZone() {
    return {{"id", "sky"},     {"mode", "field"},   {"style", "softMesh"}, {"styleVersion", 1},
            {"region", region(0, 0, 1, 1)}, {"period", 8}, {"palette", {{0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}}},
            {"seed", 0},       {"composite", "opaque"}};
}

// A tree over fake zones, with its own resources.
struct TreeFixture {
    FakeZones zones;
    std::optional<V2ZoneServices> services;  // instead of the fake zones
    FakeSimulations simulations;
    V2SceneResources resources;
    std::shared_ptr<DesktopTheme> theme;
    std::shared_ptr<V2LayerTree> tree;
    LayerRef host;
    V2SceneResources* sharedResources = nullptr;  // another tree's, for trees of one apply

    std::shared_ptr<V2LayerTree> build(std::shared_ptr<DesktopTheme> loaded, const TreeOptions& options = {}) {
        theme = std::move(loaded);
        V2LayerTree::Arguments a;
        a.theme = theme;
        a.still = V2LayerTree::stillImage(*theme, false, options.width, options.height, options.scale);
        a.reduceMotion = options.reduceMotion;
        a.variant = options.variant;
        a.resources = sharedResources ? sharedResources : &resources;
        a.width = options.width;
        a.height = options.height;
        a.scale = options.scale;
        a.epoch = hostTime();
        a.metalFireflyZones = options.metalFireflyZones;
        a.tuning = options.tuning;
        a.services = services ? *services : zones.services();
        a.simulations = simulations.services();
        a.rainEnabled = options.rainEnabled;
        tree = V2LayerTree::make(a);
        host = layertest::makeHost(static_cast<int>(options.width * options.scale),
                                   static_cast<int>(options.height * options.scale));
        host->addSublayer(tree->root());
        return tree;
    }

    // The frame at scene time t, the tree paused there.
    ImageRef frameAt(double t) {
        tree->pause(t);
        const Rect b = host->bounds();
        return layertest::render(*host, static_cast<int>(b.width), static_cast<int>(b.height), hostTime());
    }
};

// Frames are written out for a look when ZORVIK_TEST_PNG_DIR names a folder.
inline void keep(const Image& image, const std::string& name) {
    if (const char* dir = std::getenv("ZORVIK_TEST_PNG_DIR")) writePNG(std::filesystem::path(dir) / name, image);
}

// Every layer of that name under the root, in tree order.
inline std::vector<LayerRef> named(const LayerRef& root, const std::string& name) {
    std::vector<LayerRef> found;
    if (root->name() == name) found.push_back(root);
    for (const LayerRef& sublayer : root->sublayers())
        for (LayerRef& layer : named(sublayer, name)) found.push_back(std::move(layer));
    return found;
}

// Tests of one tree over the pixel scene. The engine switches are process-wide: each test
// starts and ends at the defaults.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override { V2Diagnostics::resetAll(); }
    void TearDown() override { V2Diagnostics::resetAll(); }

    std::shared_ptr<V2LayerTree> build(const char* name, bool metalFireflyZones = false) {
        return fixture.build(package.load(), variant(name, metalFireflyZones));
    }

    ScenePackage package;
    TreeFixture fixture;
};

}  // namespace zorvik::test
