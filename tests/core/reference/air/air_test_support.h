#pragma once

// Scenes and pixel measures for the air drawers' tests: version-2 scenes held in memory, the
// alpha-weighted centre of what a drawer left on a clear canvas, and frame comparisons.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/reference/scene_renderer.h"
#include "core/package/manifest_v2.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik::test {

// A version-2 scene in memory: the scene node as given (its "loopSeconds", 12 when absent), the
// period and the reference width of the manifest.
inline std::shared_ptr<LoadedScene> v2SceneWith(const std::string& sceneJSON, double period = 12,
                                                double referenceWidth = 1536, ImageMap images = {}) {
    const auto version1 = sceneWith(nullptr, sceneJSON, nullptr, std::move(images));
    SceneManifest manifest = version1->manifest();
    manifest.schemaVersion = 2;
    auto v2 = std::make_shared<ManifestV2>();
    v2->period = period;
    v2->referenceWidth = referenceWidth;
    v2->focus = {0.5, 0.5};
    return LoadedScene::make(std::move(manifest), version1->images(), std::move(v2));
}

struct Centre {
    double x = 0, y = 0, weight = 0;
};

// The alpha-weighted centre of the canvas's pixels, and their summed alpha (0…255 each).
inline Centre alphaCentre(const BitmapContext& canvas) {
    Centre c;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const int a = pixel(canvas, x, y).a;
            c.x += a * (x + 0.5);
            c.y += a * (y + 0.5);
            c.weight += a;
        }
    if (c.weight > 0) c.x /= c.weight, c.y /= c.weight;
    return c;
}

// The largest alpha within `radius` pixels of (x, y).
inline int peakAlpha(const BitmapContext& canvas, double x, double y, int radius = 1) {
    int peak = 0;
    const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
    for (int j = cy - radius; j <= cy + radius; ++j)
        for (int i = cx - radius; i <= cx + radius; ++i)
            if (i >= 0 && j >= 0 && i < canvas.width() && j < canvas.height())
                peak = std::max(peak, pixel(canvas, i, j).a);
    return peak;
}

inline int paintedPixels(const BitmapContext& canvas) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) n += pixel(canvas, x, y).a > 0;
    return n;
}

}  // namespace zorvik::test
