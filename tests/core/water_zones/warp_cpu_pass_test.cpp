// The CPU passes of the sway, drift and breath zones against their GL passes rendered on the
// software GL device, and on their own: loops that close, the same bytes on every SIMD target,
// nothing written outside the rectangle asked for, and hostile zones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "base/pixels/simd_targets.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/water/v2_sway_table.h"
#include "core/zones/warp/v2_warp_pass_cpu.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "core/zones/v2_zone_texels.h"
#include "core/zones/v2_zone_varying.h"
#include "platform/graphics/png_encode.h"
#include "water_zone_support.h"
#include "helpers/water_surface.h"

namespace zorvik::testing {
// Named, not anonymous: the folder's test files are compiled as one unit.
namespace warp_cpu {

// A still with smooth ramps and hard edges (a checker of 6 px), in backing pixels.
ImageRef sceneStill(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = ((x / 6 + y / 6) % 2) ? 210 : 40;
            p[1] = static_cast<std::uint8_t>(255 * y / std::max(height - 1, 1));
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 9.0));
            p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

// Grass: slanted blades 4 px wide with soft sides above a fifth of the height, in an alpha image.
ImageRef bladesMask(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double s = std::fmod(x + 0.3 * (height - y), 10.0);
            const double a = y < height / 5 ? 0 : std::clamp(std::min(s, 5.0 - s), 0.0, 1.0);
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = p[1] = p[2] = p[3] = static_cast<std::uint8_t>(std::lround(255 * a));
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

// A scene of 160 × 90 points at the given backing scale, its still and grass in backing pixels.
struct WarpScene : WaterScene {
    explicit WarpScene(double scale) : WaterScene(160, 90) {
        still = sceneStill(static_cast<int>(160 * scale), static_cast<int>(90 * scale));
        images["grass.png"] = bladesMask(160, 90);
    }
};

const std::string warpRegion = R"("region": {"left": 0.15, "top": 0.15, "right": 0.85, "bottom": 0.85})";

struct KindCase {
    const char* name;
    std::string json;
    bool ring = false;
};

std::vector<KindCase> kinds() {
    return {
        {"sway", "{" + warpRegion + R"(, "id": "s", "mode": "sway", "mask": "grass.png", "pivot": {"u": 0.5, "v": 1.2},
            "displacementPx": 5, "period": 8})"},
        {"sway-gust", "{" + warpRegion + R"(, "id": "g", "mode": "sway", "mask": "grass.png", "pivot": {"u": 0.4, "v": 1.1},
            "displacementPx": 4, "period": 8, "phase": 0.7, "gust": {"period1": 8, "period2": 4, "minimum": 0.3}})", true},
        {"sway-polygon", "{" + warpRegion + R"(, "id": "p", "mode": "sway", "pivot": {"u": 0.5, "v": 0.9}, "displacementPx": 4,
            "period": 8, "mask": {"polygon": [{"u": 0.3, "v": 0.2}, {"u": 0.7, "v": 0.25}, {"u": 0.6, "v": 0.8},
            {"u": 0.35, "v": 0.75}], "featherPx": 6}})"},
        {"drift", "{" + warpRegion + R"(, "id": "d", "mode": "drift", "displacementPx": 3.3, "period": 6,
            "vertical": {"displacementPx": 2.2, "period": 12}})", true},
        {"breath", "{" + warpRegion + R"(, "id": "b", "mode": "breath", "displacementPx": 3, "sighAt": 0.3, "cyclesPerLoop": 2})"},
    };
}

// A frame of the CPU pass over the whole zone, with its pass made through the registry.
std::vector<std::uint8_t> cpuFrame(const V2Zone& zone, double t, const V2Zone::MotionOverrides& given = {}) {
    const auto pass = V2CpuPasses::make(zone);
    EXPECT_NE(pass, nullptr) << zone.mode;
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
    if (pass) pass->render({t, given, zone.pixelSize}, pixels, w, {0, 0, w, h});
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

void writeBGRA(const std::filesystem::path& path, const std::vector<std::uint8_t>& bgra, int w, int h) {
    std::vector<std::uint8_t> rgba(bgra.size());
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = 255;
    }
    const Bytes png = encodePNGFromRGBA(w, h, rgba.data(), static_cast<std::size_t>(w) * 4);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Within 3 codes per channel on 99.5 % of the pixels and `anywhere` (12) on every one; otherwise
// both frames and their difference (×8) are written and named.
void expectClose(const std::vector<std::uint8_t>& cpu, const std::vector<std::uint8_t>& gl, int w, int h,
                 const std::string& name, int anywhere = 12) {
    ASSERT_EQ(cpu.size(), gl.size());
    int over = 0, most = 0;
    std::vector<std::uint8_t> difference(cpu.size(), 255);
    for (std::size_t i = 0; i < cpu.size(); i += 4) {
        int pixel = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(cpu[i + c]) - int(gl[i + c]));
            pixel = std::max(pixel, d);
            difference[i + c] = static_cast<std::uint8_t>(std::min(255, 8 * d));
        }
        over += pixel > 3;
        most = std::max(most, pixel);
    }
    const double share = double(over) / (double(w) * h);
    if (share <= 0.005 && most <= anywhere) return;
    const auto folder = std::filesystem::path(::testing::TempDir()) / "zone-cpu-frames";
    std::filesystem::create_directories(folder);
    writeBGRA(folder / (name + "-cpu.png"), cpu, w, h);
    writeBGRA(folder / (name + "-gl.png"), gl, w, h);
    writeBGRA(folder / (name + "-difference.png"), difference, w, h);
    ADD_FAILURE() << name << ": " << over << " pixels over 3 codes (" << 100 * share << " %), largest " << most
                  << "; frames in " << folder;
}

std::string caseName(const KindCase& kind, double scale, double fraction) {
    return std::string(kind.name) + "-x" + std::to_string(int(scale)) + "-t" + std::to_string(int(100 * fraction));
}

TEST(WarpCpuPass, DrawsWhatTheGLPassDraws) {
    for (const double scale : {1.0, 2.0})
        for (const KindCase& kind : kinds()) {
            WarpScene w(scale);
            const V2ZoneRef zone = w.build(kind.json, false, scale);
            ASSERT_TRUE(zone) << kind.name;
            if (kind.ring) test::waterOf(zone).addRing({{80 * scale, 20 * scale}, 30 * scale, 0.4, 2 * scale, 0.8, 3, 0.5, {1, 0.9, 0.8, 1}});
            const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
            for (const double fraction : {0.15, 0.4, 0.85}) {
                const double t = fraction * zone->period;
                const std::string name = caseName(kind, scale, fraction);
                SCOPED_TRACE(name);
                expectClose(cpuFrame(*zone, t), renderFrame(*zone, t), width, height, name);
            }
        }
}

// The table a sway with a mask image reads its turn from, against the integration it replaces:
// the same zone without its table integrates in the GL pass and in the CPU pass alike.
TEST(WarpCpuPass, TheSwayTableDrawsWhatTheIntegrationDraws) {
    for (const double scale : {1.0, 2.0})
        for (const KindCase& kind : kinds()) {
            if (std::string(kind.name).rfind("sway-polygon", 0) == 0 || std::string(kind.name).rfind("sway", 0) != 0) continue;
            WarpScene w(scale);
            const V2ZoneRef zone = w.build(kind.json, false, scale);
            ASSERT_TRUE(zone && test::waterOf(zone).swayTurns &&
                        std::dynamic_pointer_cast<V2WaterGlPass>(zone->glPass)->swayTurnsTexture)
                << kind.name;
            // The table holds every angle of the zone's own swing.
            for (double t = 0; t < 24; t += 0.01) ASSERT_TRUE(test::waterOf(zone).swayTurns->covers(test::waterOf(zone).pose->angle(t))) << t;
            const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
            for (const double fraction : {0.15, 0.4, 0.85}) {
                const double t = fraction * zone->period;
                const std::string name = caseName(kind, scale, fraction) + "-table";
                SCOPED_TRACE(name);
                const auto tabledGL = renderFrame(*zone, t), tabledCPU = cpuFrame(*zone, t);
                const auto table = test::waterOf(zone).swayTurns;
                test::waterOf(zone).swayTurns.reset();
                const auto integratedGL = renderFrame(*zone, t), integratedCPU = cpuFrame(*zone, t);
                test::waterOf(zone).swayTurns = table;
                expectClose(tabledGL, integratedGL, width, height, name + "-gl");
                expectClose(tabledCPU, integratedCPU, width, height, name + "-cpu");
                expectClose(integratedCPU, integratedGL, width, height, name + "-integrated");
            }
        }
}

TEST(WarpCpuPass, AnAngleBeyondTheTableIsIntegrated) {
    WarpScene w(1);
    const V2ZoneRef zone = w.build(kinds()[0].json);
    ASSERT_TRUE(zone && test::waterOf(zone).swayTurns);
    V2Zone::MotionOverrides given;
    given.swayAngle = -3 * test::waterOf(zone).swayTurns->range();
    const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
    const auto cpu = cpuFrame(*zone, 1, given);
    expectClose(cpu, renderFrame(*zone, 1, given), width, height, "sway-beyond-table");
    EXPECT_NE(cpu, cpuFrame(*zone, 1));
}

// Outside the box V2ZoneVarying gives, every frame of every kind, on either pass, at random
// times and both scales, shows the still itself (a ring beyond the region lights pixels where
// the mask is 0, inside the box): what a new frame of the zone's layer leaves undrawn is the
// same in every frame.
TEST(WarpCpuPass, FramesShowTheStillItselfOutsideTheirVaryingRectangle) {
    std::mt19937 random(75);
    std::uniform_real_distribution<double> time(0, 24);
    long long outside = 0;
    for (const double scale : {1.0, 2.0})
        for (const KindCase& kind : kinds()) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(scale));
            WarpScene w(scale);
            const V2ZoneRef zone = w.build(kind.json, false, scale);
            ASSERT_TRUE(zone);
            if (kind.ring) test::waterOf(zone).addRing({{80 * scale, 20 * scale}, 30 * scale, 0.4, 2 * scale, 0.8, 3, 0.5, {1, 0.9, 0.8, 1}});
            const std::optional<PixelRect> varying = V2ZoneVarying::rect(*zone);
            ASSERT_TRUE(varying);
            const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
            const int x0 = static_cast<int>(zone->pixelRect.x), y0 = static_cast<int>(zone->pixelRect.y);
            for (int i = 0; i < 3; ++i) {
                const double t = time(random);
                for (const std::vector<std::uint8_t>& frame : {cpuFrame(*zone, t), renderFrame(*zone, t)})
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            if (x >= varying->x0 && x < varying->x1 && y >= varying->y0 && y < varying->y1) continue;
                            ++outside;
                            const std::uint8_t* drawn = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
                            const std::uint8_t* under = w.still->row(y0 + y) + 4 * (x0 + x);
                            ASSERT_TRUE(std::equal(drawn, drawn + 4, under)) << "t " << t << " at " << x << ", " << y;
                        }
            }
        }
    EXPECT_GT(outside, 0);
}

// Where the mask is 0 or below nothing moves: the CPU pass shows the background's texel there
// as it is, in every column of every row, at random times, whether the row's moving pixels
// start there or lie beyond it (the pass samples only between a row's first and last moving
// pixel, and copies the rest).
TEST(WarpCpuPass, PixelsWhoseMaskIsZeroShowTheStillAsItIs) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> time(0, 24);
    long long still = 0;
    for (const double scale : {1.0, 2.0})
        for (const KindCase& kind : kinds()) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(scale));
            WarpScene w(scale);
            const V2ZoneRef zone = w.build(kind.json, false, scale);
            ASSERT_TRUE(zone);
            const auto mask = V2ZoneTexels::values(zone->maskTexture);
            ASSERT_TRUE(mask);
            const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
            const int x0 = static_cast<int>(zone->pixelRect.x), y0 = static_cast<int>(zone->pixelRect.y);
            for (int i = 0; i < 3; ++i) {
                const double t = time(random);
                const std::vector<std::uint8_t> frame = cpuFrame(*zone, t);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        if (mask->values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] > 0) continue;
                        ++still;
                        const std::uint8_t* drawn = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
                        const std::uint8_t* under = w.still->row(y0 + y) + 4 * (x0 + x);
                        ASSERT_TRUE(std::equal(drawn, drawn + 4, under)) << "t " << t << " at " << x << ", " << y;
                    }
            }
        }
    EXPECT_GT(still, 0);
}

TEST(WarpCpuPass, LoopsCloseByteForByte) {
    for (const KindCase& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        WarpScene w(1);
        const V2ZoneRef zone = w.build(kind.json);
        ASSERT_TRUE(zone);
        // Every motion here repeats after 24 s (the drift's vertical period is twice its own, the
        // gust's periods divide the sway's); the breath's loop is the scene's 12 s.
        for (const double t : {0.7, 3.1}) EXPECT_EQ(cpuFrame(*zone, t), cpuFrame(*zone, t + 24)) << t;
        // And the frame moves in between.
        EXPECT_NE(cpuFrame(*zone, 0.3 * zone->period), cpuFrame(*zone, 0.6 * zone->period));
    }
}

TEST(WarpCpuPass, EverySimdTargetDrawsTheSameBytes) {
    for (const double scale : {1.0, 2.0})
        for (const KindCase& kind : kinds()) {
            SCOPED_TRACE(kind.name);
            WarpScene w(scale);
            const V2ZoneRef zone = w.build(kind.json, false, scale);
            ASSERT_TRUE(zone);
            if (kind.ring) test::waterOf(zone).addRing({{80 * scale, 20 * scale}, 30 * scale, 0.4, 2 * scale, 0.8, 3, 0.5, {1, 0.9, 0.8, 1}});
            for (const double t : {1.1, 5.3}) {
                const auto best = cpuFrame(*zone, t);
                EXPECT_EQ(best, cpuFrame(*zone, t)) << "a second run";
                pixels::forceBaselineSimd(true);
                const auto baseline = cpuFrame(*zone, t);
                pixels::forceBaselineSimd(false);
                EXPECT_EQ(best, baseline) << pixels::simdTargetName() << " against the baseline at " << t;
            }
        }
}

// Tiles of a frame drawn one by one into a buffer with guard bands: nothing outside a tile is
// written, and the tiles make up exactly the whole frame.
TEST(WarpCpuPass, WritesOnlyItsRectangle) {
    for (const KindCase& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        WarpScene w(1);
        const V2ZoneRef zone = w.build(kind.json);
        ASSERT_TRUE(zone);
        const auto pass = V2CpuPasses::make(*zone);
        ASSERT_TRUE(pass);
        const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
        const int guard = 5, stride = width + 2 * guard;
        const std::uint32_t poison = 0xdeadbeefu;
        std::vector<std::uint32_t> buffer(static_cast<std::size_t>(stride) * (height + 2 * guard), poison);
        const std::size_t origin = static_cast<std::size_t>(guard) * stride + guard;
        const std::span<std::uint32_t> zonePixels(buffer.data() + origin, buffer.size() - origin);
        const std::vector<std::uint8_t> whole = cpuFrame(*zone, 2.2);
        // Odd tile sizes leave partial vectors at every row end.
        const int tw = 13, th = 7;
        for (int y0 = 0; y0 < height; y0 += th)
            for (int x0 = 0; x0 < width; x0 += tw) {
                const PixelRect tile{x0, y0, std::min(x0 + tw, width), std::min(y0 + th, height)};
                const std::vector<std::uint32_t> before = buffer;
                pass->render({2.2, {}, zone->pixelSize}, zonePixels, stride, tile);
                for (int y = -guard; y < height + guard; ++y)
                    for (int x = -guard; x < width + guard; ++x) {
                        const std::size_t i = origin + static_cast<std::ptrdiff_t>(y) * stride + x;
                        const bool inside = x >= tile.x0 && x < tile.x1 && y >= tile.y0 && y < tile.y1;
                        if (!inside) {
                            ASSERT_EQ(buffer[i], before[i]) << x << "," << y << " outside " << x0 << "," << y0;
                        }
                    }
            }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t expected;
                std::memcpy(&expected, &whole[(static_cast<std::size_t>(y) * width + x) * 4], 4);
                ASSERT_EQ(buffer[origin + static_cast<std::size_t>(y) * stride + x], expected) << x << "," << y;
            }
    }
}

TEST(WarpCpuPass, RectanglesBeyondTheZoneAreClippedAndShortSpansRefused) {
    WarpScene w(1);
    const V2ZoneRef zone = w.build(kinds()[3].json);
    ASSERT_TRUE(zone);
    const auto pass = V2CpuPasses::make(*zone);
    const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 7);
    // The largest rectangle there is: clipped to the zone, which it then fills.
    pass->render({1, {}, zone->pixelSize}, pixels, width, {-1'000'000'000, -1'000'000'000, 1'000'000'000, 1'000'000'000});
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 7u), 0);
    // Empty and inverted rectangles draw nothing.
    std::vector<std::uint32_t> untouched(pixels.size(), 7);
    pass->render({1, {}, zone->pixelSize}, untouched, width, {10, 10, 10, 30});
    pass->render({1, {}, zone->pixelSize}, untouched, width, {20, 20, 10, 10});
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 7u), static_cast<long>(untouched.size()));
    // A span that cannot hold the rectangle is refused before anything is written.
    std::vector<std::uint32_t> short_(static_cast<std::size_t>(width) * (height - 1), 7);
    EXPECT_THROW(pass->render({1, {}, zone->pixelSize}, short_, width, {0, 0, width, height}), std::out_of_range);
    EXPECT_EQ(std::count(short_.begin(), short_.end(), 7u), static_cast<long>(short_.size()));
    EXPECT_THROW(pass->render({1, {}, zone->pixelSize}, pixels, width - 1, {0, 0, width, height}), std::out_of_range);
}

// The pixels a frame shows, compared with the still under the zone: how many differ.
int changedPixels(const V2Zone& zone, const Image& still, const std::vector<std::uint8_t>& frame) {
    const auto under = stillUnder(zone, still);
    int changed = 0;
    for (std::size_t i = 0; i < frame.size(); i += 4) changed += std::memcmp(&frame[i], &under[i], 3) != 0;
    return changed;
}

TEST(WarpCpuPass, HostileZonesDrawWithoutFault) {
    WarpScene w(1);
    // A mask with no alpha anywhere: nothing sways and the still shows as it is.
    Image::Description d;
    d.width = 160;
    d.height = 90;
    d.bytesPerRow = 160 * 4;
    w.images["clear.png"] = Image::make(d, std::vector<std::uint8_t>(160 * 90 * 4, 0));
    const V2ZoneRef clear = w.build("{" + warpRegion + R"(, "id": "c", "mode": "sway", "mask": "clear.png", "pivot": {"u": 0.5, "v": 1},
        "displacementPx": 5, "period": 8})");
    ASSERT_TRUE(clear);
    EXPECT_EQ(changedPixels(*clear, *w.still, cpuFrame(*clear, 2)), 0);

    // A swing of more than a quarter turn has no table; it is integrated and matches the GL pass
    // (but where steps of a tenth of a turn jump across thin blades, doubles and floats part).
    const V2ZoneRef wide = w.build("{" + warpRegion + R"(, "id": "x", "mode": "sway", "mask": "grass.png", "pivot": {"u": 0.5, "v": 0.6},
        "displacementPx": 1000000, "period": 8})");
    ASSERT_TRUE(wide);
    EXPECT_FALSE(test::waterOf(wide).swayTurns);
    expectClose(cpuFrame(*wide, 2), renderFrame(*wide, 2), static_cast<int>(wide->pixelSize.width),
                static_cast<int>(wide->pixelSize.height), "sway-wide", 255);

    // Drift and breath far beyond the background clamp to its edges; a period of 0 holds still.
    for (const std::string& json : {"{" + warpRegion + R"(, "id": "d", "mode": "drift", "displacementPx": 1e30, "period": 6})",
                                    "{" + warpRegion + R"(, "id": "b", "mode": "breath", "displacementPx": 1e12, "cyclesPerLoop": 1e9})",
                                    "{" + warpRegion + R"(, "id": "z", "mode": "sway", "mask": "grass.png", "displacementPx": 4, "period": 0})"}) {
        SCOPED_TRACE(json);
        const V2ZoneRef zone = w.build(json);
        ASSERT_TRUE(zone);
        for (const double t : {0.0, 1.5, 1e9}) {
            const auto frame = cpuFrame(*zone, t);
            for (std::size_t i = 3; i < frame.size(); i += 4) ASSERT_EQ(frame[i], 255);
        }
    }
    // Angles imposed from outside that are not numbers hold the zone still.
    V2Zone::MotionOverrides nan;
    nan.swayAngle = std::nan("");
    const V2ZoneRef sway = w.build(kinds()[0].json);
    EXPECT_EQ(changedPixels(*sway, *w.still, cpuFrame(*sway, 1, nan)), 0);
}

TEST(WarpCpuPass, TablesRefuseWhatTheyCannotHold) {
    const std::vector<float> values(16, 1.0f);
    const V2SwayTable::Mask mask{4, 4, values};
    for (const double range : {0.0, -0.1, std::nan(""), 2.0, HUGE_VAL})
        EXPECT_FALSE(V2SwayTable::shared("refuse-range", mask, {0, 0}, {2, 10}, range)) << range;
    EXPECT_FALSE(V2SwayTable::shared("refuse-empty", {0, 0, {}}, {0, 0}, {2, 10}, 0.1));
    EXPECT_FALSE(V2SwayTable::shared("refuse-short", {5, 4, values}, {0, 0}, {2, 10}, 0.1));
    // A full mask turns every pixel by the whole angle, at every angle the table holds.
    const auto table = V2SwayTable::shared("full", mask, {0, 0}, {2, 10}, 0.05);
    ASSERT_TRUE(table);
    EXPECT_EQ(table, V2SwayTable::shared("full", mask, {0, 0}, {2, 10}, 0.05));
    for (const double angle : {-0.05, -0.031, 0.0, 0.011, 0.05}) {
        const auto terms = table->termsAt(angle);
        double turn = 0;
        for (int i = 0; i < 4; ++i) turn += terms.weights[static_cast<std::size_t>(i)] * table->plane(terms.planes[static_cast<std::size_t>(i)])[5];
        EXPECT_NEAR(turn / 32767 * table->range(), -angle, 1e-5) << angle;
    }
}

TEST(WarpCpuPass, TablesAreTheSameOnEverySimdTarget) {
    // Grass of 37 × 23 pixels (odd sizes leave partial vectors), the pivot below it.
    const ImageRef grass = bladesMask(37, 23);
    std::vector<float> values(37 * 23);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = grass->data()[4 * i + 3] / 255.0f;
    const V2SwayTable::Mask mask{37, 23, values};
    const auto best = V2SwayTable::shared("targets-best", mask, {100, 50}, {118, 90}, 0.3);
    pixels::forceBaselineSimd(true);
    const auto baseline = V2SwayTable::shared("targets-baseline", mask, {100, 50}, {118, 90}, 0.3);
    pixels::forceBaselineSimd(false);
    ASSERT_TRUE(best && baseline);
    for (int p = 0; p < V2SwayTable::storedAngles; ++p)
        ASSERT_TRUE(std::equal(best->plane(p), best->plane(p) + 37 * 23, baseline->plane(p))) << p;
    // And each stored turn is the integration's own at its angle.
    int far = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const double turn = V2SwayTable::integratedTurn(mask, {100, 50}, {118, 90}, {100.5 + x, 50.5 + y}, 0.3);
            far += std::abs(best->plane(7)[y * 37 + x] / 32767.0 * 0.3 - turn) > 1e-4;
        }
    EXPECT_EQ(far, 0);
}

TEST(WarpCpuPass, TheWarpModesAreRegisteredFromTheStart) {
    for (const char* mode : {"sway", "drift", "breath"}) EXPECT_TRUE(V2CpuPasses::has(mode)) << mode;
    WarpScene w(1);
    const V2ZoneRef water = w.build("{" + warpRegion + R"(, "id": "w", "displacementPx": 2, "flow": {"size": 64}})");
    ASSERT_TRUE(water);
    EXPECT_EQ(makeV2WarpCpuPass(*water), nullptr);
}

}  // namespace warp_cpu
}  // namespace zorvik::testing
