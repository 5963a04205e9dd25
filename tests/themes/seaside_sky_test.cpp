// The default theme's sky: its clouds drift, and the sun's glow around them stays as painted. A
// drift that moved a piece of the sky would shift the glow inside that piece and leave an edge
// where the piece ends; so along rows and columns through the glow the played frame may change no
// faster than the painting does.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_production_renderer.h"
#include "platform/graphics/png_encode.h"
#include "helpers/water_surface.h"

namespace zorvik {
namespace {

constexpr int kSkyWidth = 1920, kSkyHeight = 1080;
constexpr double kSunU = 0.70, kSunV = 0.30;

// A straight run of pixels through the glow, in fractions of the frame, clear of the painted
// clouds and of the flock.
struct Line {
    const char* name;
    double u0, v0, u1, v1;
};
const Line kLines[] = {
    {"row through the sun", 0.62, kSunV, 0.97, kSunV},
    {"row above the sun", 0.62, 0.25, 0.97, 0.25},
    {"row below the sun", 0.63, 0.36, 0.97, 0.36},
    {"column left of the sun", 0.64, 0.02, 0.64, 0.44},
    {"column through the sun", kSunU, 0.02, kSunU, 0.44},
    {"column right of the sun", 0.76, 0.02, 0.76, 0.44},
};

// A line's three channels, each pixel the mean of the eight from it on: the painting's own
// dither of a code either way averages out, a gradient stays.
std::vector<std::array<double, 3>> profile(const Image& image, const Line& line) {
    const int x0 = static_cast<int>(line.u0 * image.width()), y0 = static_cast<int>(line.v0 * image.height());
    const int x1 = static_cast<int>(line.u1 * image.width()), y1 = static_cast<int>(line.v1 * image.height());
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    std::vector<std::array<int, 3>> pixels;
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        const std::uint8_t* p = image.row(y) + 4 * x;
        pixels.push_back({p[0], p[1], p[2]});
    }
    constexpr std::size_t box = 8;
    std::vector<std::array<double, 3>> means;
    for (std::size_t i = 0; i + box <= pixels.size(); ++i) {
        std::array<double, 3> sum{};
        for (std::size_t k = 0; k < box; ++k)
            for (int c = 0; c < 3; ++c) sum[c] += pixels[i + k][c];
        means.push_back({sum[0] / box, sum[1] / box, sum[2] / box});
    }
    return means;
}

class SeasideSky : public ::testing::TestWithParam<V2ProductionRenderer::Compositor> {
protected:
    void SetUp() override {
        ::setenv("EGL_PLATFORM", "surfaceless", 0);
        MainQueue::shared().adoptCurrentThread();
        const std::filesystem::path resources = ZORVIK_BUILT_RESOURCES;
        V2ProductionRenderer::Arguments a;
        a.theme = DesktopTheme::load(resources / "Themes" / "living_seaside_daisies_v2.zvdesktop",
                                     "living_seaside_daisies_v2");
        a.flowURL = resources / "EngineV2" / "flow512.rg32float";
        a.width = kSkyWidth;
        a.height = kSkyHeight;
        a.compositor = GetParam();
        renderer = std::make_unique<V2ProductionRenderer>(a);
        for (const V2ZoneRef& zone : renderer->tree()->zones())
            if (zone->id == "clouds") clouds = zone;
    }

    // The frame at t with the clouds held where they were painted: the painting as it is, with
    // everything else that moves (birds, the light) where it is at t.
    ImageRef painted(double t) {
        std::optional<V2Drift>& moving = test::waterOf(clouds).drift;
        const V2Drift drift = *moving;
        moving->amplitude = moving->verticalAmplitude = 0;
        ImageRef frame = renderer->renderStill(t);
        moving = drift;
        return frame;
    }

    std::unique_ptr<V2ProductionRenderer> renderer;
    V2ZoneRef clouds;
};

// Over any 16 pixels of a line the frame changes by no more than the painting does there, give or
// take a code and a half: the glow's own gradient is all there is, at rest, at the drift's widest
// either way and between. (A drift that moved the sky about the sun by its 36 pixels tore the glow
// by 7 codes within 16 pixels.)
TEST_P(SeasideSky, TheGlowAroundTheDriftingCloudsKeepsItsOwnGradient) {
    ASSERT_TRUE(clouds) << "the theme's clouds drift in a zone of their own";
    ASSERT_TRUE(test::waterOf(clouds).drift);
    constexpr std::size_t span = 16;
    constexpr double tolerance = 1.5;
    for (const double t : {0.0, 7.1, 12.0, 30.0, 36.0}) {
        const ImageRef frame = renderer->renderStill(t);
        const ImageRef still = painted(t);
        if (t == 12.0)
            writePNG(testing::TempDir() + "seaside_sky_" +
                         (GetParam() == V2ProductionRenderer::Compositor::cpu ? "cpu" : "gl") + ".png",
                     *frame);
        for (const Line& line : kLines) {
            SCOPED_TRACE(std::string(line.name) + " at " + std::to_string(t) + " s");
            const auto played = profile(*frame, line), own = profile(*still, line);
            double worst = 0;
            int at = 0;
            for (std::size_t i = 0; i + span < played.size(); ++i)
                for (int c = 0; c < 3; ++c) {
                    const double excess = std::abs(played[i + span][c] - played[i][c]) -
                                          std::abs(own[i + span][c] - own[i][c]);
                    if (excess > worst) worst = excess, at = static_cast<int>(i);
                }
            EXPECT_LE(worst, tolerance) << "the frame changes faster than the painting from pixel " << at
                                        << " of the line on";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, SeasideSky,
                         ::testing::Values(V2ProductionRenderer::Compositor::cpu,
                                           V2ProductionRenderer::Compositor::gl),
                         [](const auto& info) {
                             return info.param == V2ProductionRenderer::Compositor::cpu ? "cpu" : "gl";
                         });

}  // namespace
}  // namespace zorvik
