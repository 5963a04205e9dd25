// The water's CPU pass against its GL pass, frame by frame: every water option at three times of
// the period at 1× and 2×; loop closure, determinism across runs and SIMD targets, the
// rectangle it may write, and hostile inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "base/pixels/simd_targets.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/water/v2_flow.h"
#include "core/zones/water/v2_water_pass_cpu.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "core/zones/v2_zone_varying.h"
#include "platform/graphics/png_encode.h"
#include "water_zone_support.h"
#include "helpers/water_surface.h"

namespace zorvik::testing {
namespace {

const std::string cpuRegion = R"("region": {"left": 0.05, "top": 0.1, "right": 0.95, "bottom": 0.9})";
const std::string cpuBands = R"("bands": [{"fromU": 0.2, "toU": 0.8, "v": 0.4, "lengthU": 0.15, "thicknessV": 0.04, "alpha": 0.7,
    "color": 16777215}, {"fromU": 0.9, "toU": 0.3, "v": 0.7, "lengthU": 0.1, "thicknessV": 0.02, "alpha": 0.5, "color": 8454143,
    "phase": 0.3, "cyclesPerPeriod": 3}])";
const std::string cpuRipples = R"("ripples": [{"fromU": 0.2, "toU": 0.8, "v": 0.6, "lengthU": 0.25, "amplitudeV": 0.03,
    "alpha": 0.8, "color": 16777215, "waves": 4, "crestTurns": 3, "strokeDp": 1.6}, {"fromU": 0.7, "toU": 0.1, "v": 0.3,
    "lengthU": 0.2, "amplitudeV": 0.01, "alpha": 0.6, "color": 12632319, "phase": 0.5}])";
const std::string cpuFoam = R"("foam": [{"count": 20, "seed": 5, "lengthDp": 16, "glide": 0.05, "alpha": 0.9, "color": 16777215,
    "cyclesPerLoop": 2, "strokeScale": 1.3, "tiltRadians": 0.3, "region": {"left": 0.1, "top": 0.2, "right": 0.9, "bottom": 0.8}}])";
const std::string cpuPolygon = R"("mask": {"polygon": [{"u": 0.1, "v": 0.15}, {"u": 0.9, "v": 0.2}, {"u": 0.8, "v": 0.85},
    {"u": 0.2, "v": 0.8}], "featherPx": 6})";

struct WaterOption {
    const char* name;
    std::string members;  // beside id and flow; a region of their own first, if any
    bool rings = false;
    bool gain = false;
    bool maskImage = false;
    bool untiledFoam = false;
    bool manyRings = false;
    // Texels of the flow's tile, 512 pixels wide: 64 is eight pixels a texel, 256 two, 512 one
    // (the kernel reads a row's texels by load, by lane shuffles or by gathers).
    int flowSize = 64;
};

std::vector<WaterOption> waterOptions() {
    return {
        {"flow", R"("displacementPx": 3)"},
        {"flow of two pixels a texel", R"("displacementPx": 3)", false, false, false, false, false, 256},
        {"flow of one pixel a texel", R"("displacementPx": 3)", false, false, false, false, false, 512},
        {"strongest flow and its rise", R"("displacementPx": 8, "riseDp": 6, "swayDp": 4, "risesPerPeriod": 7, "swaysPerPeriod": 2,
            "flowMotion": {"cyclesX": 2, "cyclesY": 3}, "period": 6)"},
        {"region feather", R"("region": {"left": 0.05, "top": 0.1, "right": 0.95, "bottom": 0.9, "feather": 0.4}, "displacementPx": 3)"},
        {"polygon mask", R"("displacementPx": 3, )" + cpuPolygon},
        {"image mask", R"("displacementPx": 3, "mask": "sea")", false, false, true},
        {"glint", R"("displacementPx": 2, "glint": {"amount": 0.25, "threshold": 0.2, "wavelengthPx": 48, "cyclesPerPeriod": 2})"},
        {"flicker", R"("displacementPx": 2, "flicker": {"amount": 0.5, "threshold": 0.1, "cycles": [3, 7, 11, 19]})"},
        {"flicker alone", R"("displacementPx": 0, "flicker": {"amount": 0.4, "threshold": 0.3, "cycles": [1, 2, 3, 4]})"},
        {"bands", R"("displacementPx": 2, )" + cpuBands},
        {"ripples", R"("displacementPx": 2, )" + cpuRipples},
        {"foam", R"("displacementPx": 2, )" + cpuFoam},
        {"foam without tiles", R"("displacementPx": 2, )" + cpuFoam, false, false, false, true},
        {"rings", R"("displacementPx": 2)", true},
        {"rings on every cell edge", R"("displacementPx": 1)", false, false, false, false, true},
        {"light gain", R"("displacementPx": 2, "glint": {"amount": 0.1, "threshold": 0.5})", false, true},
        {"everything", R"("displacementPx": 4, "period": 24, "glint": {"amount": 0.2, "threshold": 0.3, "wavelengthPx": 96},
            "flicker": {"amount": 0.3, "threshold": 0.2, "cycles": [2, 5, 9, 13]}, )" + cpuBands + ", " + cpuRipples + ", " + cpuFoam +
            ", " + cpuPolygon, true, true},
    };
}

// The scene of a reference frame: a 160 × 90 view whose still has gradients and hard edges, so
// a displacement shows.
struct CpuScene {
    WaterScene w{160, 90};
    V2ZoneRef zone;

    // A flow size of 0 takes the option's.
    CpuScene(const WaterOption& option, double scale, bool halfDisplacement = false, int flowSize = 0) {
        w.scene.period = 12;
        w.scene.foamTiles = !option.untiledFoam;
        w.scene.halfResolutionDisplacement = halfDisplacement;
        w.scene.viewSize = {160, 90};
        w.still = stripedStill(static_cast<int>(160 * scale), static_cast<int>(90 * scale));
        if (option.maskImage) w.images["sea"] = maskStill(static_cast<int>(160 * scale), static_cast<int>(90 * scale));
        const int flow = flowSize ? flowSize : option.flowSize;
        w.flowData["sea"] = V2Flow::flowField(flow, 3);
        std::string members = option.members;
        const bool ownRegion = members.starts_with("\"region\"");
        zone = w.build(SceneNode::decode("{\"id\": \"sea\", \"flow\": {\"size\": " + std::to_string(flow) + "}, " +
                                         (ownRegion ? "" : cpuRegion + ", ") + members + "}"),
                       false, scale);
        if (!zone) return;
        if (option.rings) {
            test::waterOf(zone).addRing({{50 * scale, 40 * scale}, 18 * scale, 0.35, 2 * scale, 0.9, 3, 0.4, {1, 0.95, 0.8, 1}});
            test::waterOf(zone).addRing({{110 * scale, 50 * scale}, 9 * scale, 1, 1.5 * scale, 0.7, 2, 0.1, {0.6, 0.8, 1, 1}});
            test::waterOf(zone).addRing({{80 * scale, 30 * scale}, 12 * scale, 0.5, 1 * scale, 0.8, 4, 1.3, {1, 1, 1, 0.8}});
        }
        if (option.manyRings) {
            // Rings whose boxes end on and across the ring grid's cells and the zone's edges; their
            // durations divide the loop.
            const double durations[] = {1.5, 2, 3, 4};
            for (int i = 0; i < 60; ++i) {
                const double x = -6 + (i % 10) * 19.1, y = -4 + (i / 10) * 18.3;
                test::waterOf(zone).addRing({{x * scale, y * scale}, (3 + i % 7) * scale, 0.3 + 0.1 * (i % 8), (1 + i % 3) * scale, 0.8,
                               durations[i % 4], 0.05 * i, {1, 1, 1, 1}});
            }
        }
        if (option.gain) test::waterOf(zone).lightGain = [](double t) { return 0.15 * std::sin(std::numbers::pi * t / 3); };  // closes every 6 s
    }

    // Stripes, a gradient and a bright patch: every warp and glint has something to move.
    static ImageRef stripedStill(int width, int height) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
                const bool stripe = (x / 5 + y / 7) % 2 == 0;
                p[0] = static_cast<std::uint8_t>(stripe ? 230 : 40 + (x * 97) / width);
                p[1] = static_cast<std::uint8_t>((y * 255) / height);
                p[2] = static_cast<std::uint8_t>(x > width / 2 && y < height / 2 ? 245 : (x * 180) / width);
                p[3] = 255;
            }
        Image::Description d;
        d.width = width;
        d.height = height;
        d.bytesPerRow = static_cast<std::size_t>(width) * 4;
        return Image::make(d, std::move(bytes));
    }

    // A mask whose alpha rises left to right with a hole in the middle.
    static ImageRef maskStill(int width, int height) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool hole = std::abs(x - width / 2) < width / 10 && std::abs(y - height / 2) < height / 8;
                const auto a = static_cast<std::uint8_t>(hole ? 0 : (x * 255) / width);
                std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = p[1] = p[2] = p[3] = a;  // premultiplied white
            }
        Image::Description d;
        d.width = width;
        d.height = height;
        d.bytesPerRow = static_cast<std::size_t>(width) * 4;
        return Image::make(d, std::move(bytes));
    }
};

// The CPU pass's frame as BGRA bytes, like the GL readback.
std::vector<std::uint8_t> cpuFrame(V2CpuPass& pass, const V2Zone& zone, double t) {
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
    pass.render({t, {}, zone.pixelSize}, pixels, w, {0, 0, w, h});
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

std::filesystem::path mismatchFolder() {
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("zorvik-water-cpu-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

void writeFrame(const std::filesystem::path& path, const std::vector<std::uint8_t>& bgra, int width, int height) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    writePNG(path, *Image::make(d, std::vector<std::uint8_t>(bgra)));
}

// Within 3 codes per channel on 99.5 % of pixels and 12 anywhere; otherwise both frames and
// their difference (amplified 8×) are written and named.
void expectClose(const std::vector<std::uint8_t>& cpu, const std::vector<std::uint8_t>& gl, int width, int height,
                 const std::string& name) {
    ASSERT_EQ(cpu.size(), gl.size());
    std::size_t far = 0;
    int most = 0;
    std::vector<std::uint8_t> difference(cpu.size(), 255);
    for (std::size_t p = 0; p < cpu.size(); p += 4) {
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            const int d = std::abs(int(cpu[p + c]) - int(gl[p + c]));
            worst = std::max(worst, d);
            if (c < 3) difference[p + c] = static_cast<std::uint8_t>(std::min(255, d * 8));
        }
        most = std::max(most, worst);
        far += worst > 3;
    }
    const double share = static_cast<double>(far) / static_cast<double>(cpu.size() / 4);
    if (share <= 0.005 && most <= 12) return;
    std::string file = name;
    for (char& ch : file)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    const auto folder = mismatchFolder();
    writeFrame(folder / (file + "-cpu.png"), cpu, width, height);
    writeFrame(folder / (file + "-gl.png"), gl, width, height);
    writeFrame(folder / (file + "-difference.png"), difference, width, height);
    ADD_FAILURE() << name << ": " << share * 100 << " % of pixels differ by more than 3, at most " << most
                  << "; frames in " << (folder / file).string() << "-*.png";
}

std::vector<double> timesOf(const V2Zone& zone) { return {0.37 * zone.period, 0.61 * zone.period + 0.05, 0.93 * zone.period}; }

TEST(WaterCpuPass, EveryWaterOptionDrawsWhatTheGLPassDraws) {
    for (const WaterOption& option : waterOptions())
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(option.name) + " at " + std::to_string(scale));
            CpuScene s(option, scale);
            ASSERT_TRUE(s.zone);
            auto pass = V2CpuPasses::make(*s.zone);
            ASSERT_TRUE(pass);
            const int w = static_cast<int>(s.zone->pixelSize.width), h = static_cast<int>(s.zone->pixelSize.height);
            for (double t : timesOf(*s.zone))
                expectClose(cpuFrame(*pass, *s.zone, t), renderFrame(*s.zone, t), w, h,
                            std::string(option.name) + " " + std::to_string(static_cast<int>(scale)) + "x t" + std::to_string(t));
        }
}

// The displacement computed at half resolution and read between texels (off by default: it
// stays within the tolerance but saves nothing measurable) against the
// full-resolution GL frame, with flow fields as fine as the built-in themes' and finer; the CPU
// pass, which keeps the full resolution, stays as close to it.
TEST(WaterCpuPass, AHalfResolutionDisplacementStaysWithinTheReferenceTolerance) {
    std::vector<WaterOption> options;
    for (const WaterOption& option : waterOptions())
        if (std::string_view(option.name) == "strongest flow and its rise" || std::string_view(option.name) == "image mask" ||
            std::string_view(option.name) == "everything")
            options.push_back(option);
    ASSERT_EQ(options.size(), 3u);
    bool differs = false;
    for (const WaterOption& option : options)
        for (const auto& [scale, flowSize] : {std::pair{1.0, 256}, std::pair{2.0, 512}}) {
            SCOPED_TRACE(std::string(option.name) + " at " + std::to_string(scale));
            CpuScene full(option, scale, false, flowSize), half(option, scale, true, flowSize);
            ASSERT_TRUE(full.zone && half.zone);
            ASSERT_TRUE(std::dynamic_pointer_cast<V2WaterGlPass>(half.zone->glPass)->halfDisplacement &&
                        !std::dynamic_pointer_cast<V2WaterGlPass>(full.zone->glPass)->halfDisplacement);
            auto pass = V2CpuPasses::make(*full.zone);
            ASSERT_TRUE(pass);
            const int w = static_cast<int>(full.zone->pixelSize.width), h = static_cast<int>(full.zone->pixelSize.height);
            for (double t : timesOf(*full.zone)) {
                const std::string name = std::string(option.name) + " " + std::to_string(static_cast<int>(scale)) + "x t" + std::to_string(t);
                const std::vector<std::uint8_t> halved = renderFrame(*half.zone, t), whole = renderFrame(*full.zone, t);
                differs = differs || halved != whole;
                expectClose(halved, whole, w, h, name + " half-resolution");
                expectClose(cpuFrame(*pass, *full.zone, t), halved, w, h, name + " CPU against half-resolution");
            }
        }
    EXPECT_TRUE(differs) << "the option drew every frame the full-resolution way";
}

TEST(WaterCpuPass, FramesOneAndAPeriodApartAreTheSameBytes) {
    for (const WaterOption& option : waterOptions()) {
        SCOPED_TRACE(option.name);
        CpuScene s(option, 1);
        auto pass = V2CpuPasses::make(*s.zone);
        ASSERT_TRUE(pass);
        // Rings live on the unfolded time, so their loop is the scene's: the period here is 12 or
        // divides it, and every ring's duration divides 12.
        const double loop = 24;
        for (double t : {1.0 / 3, 5.25})
            EXPECT_EQ(cpuFrame(*pass, *s.zone, t), cpuFrame(*pass, *s.zone, t + loop)) << t;
    }
}

// Rings advance 12 times a second: frames between two steps keep the last frame's ring counts,
// drawn by rows and rectangles in another order, and draw what a fresh pass draws.
TEST(WaterCpuPass, FramesThatKeepTheLastFramesRingsDrawWhatAFreshPassDraws) {
    for (const char* name : {"rings", "rings on every cell edge"}) {
        SCOPED_TRACE(name);
        const std::vector<WaterOption> options = waterOptions();
        const WaterOption& option =
            *std::find_if(options.begin(), options.end(), [&](const WaterOption& o) { return o.name == std::string_view(name); });
        CpuScene s(option, 1);
        auto pass = V2CpuPasses::make(*s.zone);
        ASSERT_TRUE(pass);
        const int w = static_cast<int>(s.zone->pixelSize.width), h = static_cast<int>(s.zone->pixelSize.height);
        for (const double t : {2.0 + 1.0 / 60, 2.0 + 2.0 / 60, 2.0 + 4.0 / 60, 2.0 + 6.0 / 60, 2.0 + 7.0 / 60}) {
            // The first frame of a step draws its lower half first, the next ones keep its counts;
            // the fourth is a step on.
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
            pass->render({t, {}, s.zone->pixelSize}, pixels, w, {0, h / 2, w, h});
            pass->render({t, {}, s.zone->pixelSize}, pixels, w, {0, 0, w, h / 2});
            std::vector<std::uint8_t> bytes(pixels.size() * 4);
            std::memcpy(bytes.data(), pixels.data(), bytes.size());
            EXPECT_EQ(bytes, cpuFrame(*V2CpuPasses::make(*s.zone), *s.zone, t)) << t;
        }
    }
}

// Outside the box V2ZoneVarying gives, every frame of every option, on either pass and at
// random times, shows the still itself: what a new frame of the zone's layer leaves undrawn is
// the same in every frame. A ring beside the polygon's water, below it, lights pixels where
// the mask is 0, and its reach widens the box.
TEST(WaterCpuPass, FramesShowTheStillItselfOutsideTheirVaryingRectangle) {
    std::vector<WaterOption> options = waterOptions();
    options.push_back({"polygon mask, a ring below the water", R"("displacementPx": 3, "mask": {"polygon": [{"u": 0.1, "v": 0.15},
        {"u": 0.9, "v": 0.15}, {"u": 0.9, "v": 0.45}, {"u": 0.1, "v": 0.4}], "featherPx": 4})"});
    std::mt19937 random(75);
    std::uniform_real_distribution<double> time(0, 24);
    long long outside = 0;
    for (const WaterOption& option : options) {
        SCOPED_TRACE(option.name);
        CpuScene s(option, 1);
        ASSERT_TRUE(s.zone);
        const bool ringBelow = option.name == std::string_view("polygon mask, a ring below the water");
        if (ringBelow) test::waterOf(s.zone).addRing({{80, 60}, 14, 0.3, 2, 0.9, 3, 0.2, {1, 1, 1, 1}});
        const std::optional<PixelRect> varying = V2ZoneVarying::rect(*s.zone);
        ASSERT_TRUE(varying);
        if (ringBelow) {
            EXPECT_GE(varying->y1, static_cast<int>(60 + 14 * 0.3 + 1 - s.zone->pixelRect.y));
            EXPECT_LT(varying->y1, static_cast<int>(s.zone->pixelSize.height) - 8);
        }
        auto pass = V2CpuPasses::make(*s.zone);
        ASSERT_TRUE(pass);
        const int w = static_cast<int>(s.zone->pixelSize.width), h = static_cast<int>(s.zone->pixelSize.height);
        const int x0 = static_cast<int>(s.zone->pixelRect.x), y0 = static_cast<int>(s.zone->pixelRect.y);
        const Image& still = *s.w.still;
        for (int i = 0; i < 4; ++i) {
            const double t = i == 0 ? 1.1 : time(random);  // the ring shows at 1.1 s
            for (const std::vector<std::uint8_t>& frame : {cpuFrame(*pass, *s.zone, t), renderFrame(*s.zone, t)})
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (x >= varying->x0 && x < varying->x1 && y >= varying->y0 && y < varying->y1) continue;
                        ++outside;
                        const std::uint8_t* drawn = &frame[(static_cast<std::size_t>(y) * w + x) * 4];
                        const std::uint8_t* under = still.row(y0 + y) + 4 * (x0 + x);
                        ASSERT_TRUE(std::equal(drawn, drawn + 4, under)) << "t " << t << " at " << x << ", " << y;
                    }
        }
    }
    EXPECT_GT(outside, 0);
}

// A pass lives as long as its zone and keeps what its frames share (rings' sub-sample counts
// for every geometry it has drawn, within a budget): over random times, out of order, in bands
// and halves of odd sizes drawn in random order, every frame is byte for byte what a fresh pass
// draws whole.
TEST(WaterCpuPass, ALongLivedPassDrawsWhatAFreshPassDrawsAtRandomTimes) {
    struct Case {
        const char* option;
        int extraRings;  // large rings whose counts outgrow the kept budget over a cycle
        double scale;
    };
    const Case cases[] = {{"rings", 0, 1}, {"rings on every cell edge", 0, 1}, {"everything", 0, 1},
                          {"foam", 0, 2}, {"ripples", 0, 1}, {"rings", 3, 2}};
    const std::vector<WaterOption> options = waterOptions();
    std::mt19937 random(75);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " with " + std::to_string(c.extraRings) + " large rings at " + std::to_string(c.scale));
        const WaterOption& option =
            *std::find_if(options.begin(), options.end(), [&](const WaterOption& o) { return o.name == std::string_view(c.option); });
        CpuScene s(option, c.scale);
        ASSERT_TRUE(s.zone);
        for (int i = 0; i < c.extraRings; ++i)
            test::waterOf(s.zone).addRing({{(40.0 + 35 * i) * c.scale, 45 * c.scale}, (70.0 + 10 * i) * c.scale, 0.6, 2 * c.scale, 0.9, 3.0 + i, 0.3 * i,
                             {1, 1, 1, 1}});
        auto pass = V2CpuPasses::make(*s.zone);
        ASSERT_TRUE(pass);
        const int w = static_cast<int>(s.zone->pixelSize.width), h = static_cast<int>(s.zone->pixelSize.height);
        // Any time, and times on the rings' 12 steps a second over six seconds, so that frames
        // come back to geometries drawn before, in any order.
        std::uniform_real_distribution<double> anyTime(0, 30), withinStep(0, 1.0 / 12);
        std::vector<double> times;
        for (int i = 0; i < 6; ++i) times.push_back(anyTime(random));
        for (int i = 0; i < 24; ++i) times.push_back(static_cast<double>(random() % 72) / 12 + withinStep(random));
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
        for (double t : times) {
            // Rows cut at random, each band in two halves at a random column, in random order.
            std::vector<PixelRect> rects;
            int y = 0;
            while (y < h) {
                const int next = std::min(h, y + 1 + static_cast<int>(random() % 37));
                const int x = static_cast<int>(random() % static_cast<unsigned>(w + 1));
                rects.push_back({0, y, x, next});
                rects.push_back({x, y, w, next});
                y = next;
            }
            std::shuffle(rects.begin(), rects.end(), random);
            std::fill(pixels.begin(), pixels.end(), 0x5A5A5A5Au);
            for (const PixelRect& rect : rects) pass->render({t, {}, s.zone->pixelSize}, pixels, w, rect);
            std::vector<std::uint8_t> bytes(pixels.size() * 4);
            std::memcpy(bytes.data(), pixels.data(), bytes.size());
            ASSERT_EQ(bytes, cpuFrame(*V2CpuPasses::make(*s.zone), *s.zone, t)) << t;
        }
    }
}

// The baseline target blends texels, splits the sampled pixels into channels and lights bands
// a pixel at a time; the best one a vector at a time: every option at random times gives the
// same bytes on both.
TEST(WaterCpuPass, EveryRunAndEverySimdTargetGivesTheSameBytes) {
    std::mt19937 random(75);
    for (const WaterOption& option : waterOptions()) {
        SCOPED_TRACE(option.name);
        CpuScene s(option, 1);
        std::uniform_real_distribution<double> anytime(0, s.zone->period);
        for (const double t : {0.61 * s.zone->period + 0.05, anytime(random), anytime(random)}) {
            auto first = V2CpuPasses::make(*s.zone);
            const auto best = cpuFrame(*first, *s.zone, t);
            EXPECT_EQ(cpuFrame(*V2CpuPasses::make(*s.zone), *s.zone, t), best) << t;
            pixels::forceBaselineSimd(true);
            const auto baseline = cpuFrame(*V2CpuPasses::make(*s.zone), *s.zone, t);
            pixels::forceBaselineSimd(false);
            EXPECT_EQ(baseline, best) << "baseline against " << pixels::simdTargetName() << " at " << t;
        }
    }
}

TEST(WaterCpuPass, WritesOnlyItsRectangleAndDisjointRectanglesAtOnceMakeTheWholeFrame) {
    const std::vector<WaterOption> options = waterOptions();
    CpuScene s(options.back(), 1);
    auto pass = V2CpuPasses::make(*s.zone);
    ASSERT_TRUE(pass);
    const int w = static_cast<int>(s.zone->pixelSize.width), h = static_cast<int>(s.zone->pixelSize.height);
    const double t = 4.2;
    const auto whole = cpuFrame(*pass, *s.zone, t);

    // A buffer wider and taller than the zone, every pixel a guard value.
    constexpr std::uint32_t guard = 0x5A5A5A5Au;
    const int stride = w + 19;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride) * (h + 7), guard);
    const PixelRect rect{7, 5, w - 11, h - 3};
    pass->render({t, {}, s.zone->pixelSize}, pixels, stride, rect);
    for (int y = 0; y < h + 7; ++y)
        for (int x = 0; x < stride; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * stride + x];
            const bool inside = x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
            if (!inside) {
                ASSERT_EQ(p, guard) << x << "," << y;
            } else {
                std::uint32_t expected;
                std::memcpy(&expected, &whole[(static_cast<std::size_t>(y) * w + x) * 4], 4);
                ASSERT_EQ(p, expected) << x << "," << y;
            }
        }

    // Four bands of rows and two halves of columns on threads of their own, on a fresh frame time.
    std::vector<std::uint32_t> tiled(static_cast<std::size_t>(w) * h, guard);
    const double later = 7.7;
    {
        std::vector<std::jthread> workers;
        for (int band = 0; band < 4; ++band)
            for (int half = 0; half < 2; ++half)
                workers.emplace_back([&, band, half] {
                    pass->render({later, {}, s.zone->pixelSize}, tiled, w,
                                 {half * w / 2, band * h / 4, (half + 1) * w / 2, (band + 1) * h / 4});
                });
    }
    std::vector<std::uint8_t> bytes(tiled.size() * 4);
    std::memcpy(bytes.data(), tiled.data(), bytes.size());
    EXPECT_EQ(bytes, cpuFrame(*pass, *s.zone, later));
}

TEST(WaterCpuPass, HostileInputsNeitherCrashNorWriteOutsideNorFallThrough) {
    CpuScene s(waterOptions().back(), 1);
    auto pass = V2CpuPasses::make(*s.zone);
    ASSERT_TRUE(pass);
    const int w = static_cast<int>(s.zone->pixelSize.width), h = static_cast<int>(s.zone->pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
    // The largest rectangle is clipped to the zone.
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    pass->render({1.5, {}, s.zone->pixelSize}, pixels, w, {least, least, most, most});
    for (std::uint32_t p : pixels) ASSERT_EQ(p >> 24, 0xFFu);
    // Empty and outside rectangles write nothing.
    std::vector<std::uint32_t> untouched(pixels.size(), 7);
    pass->render({1.5, {}, s.zone->pixelSize}, untouched, w, {5, 5, 5, 9});
    pass->render({1.5, {}, s.zone->pixelSize}, untouched, w, {w, 0, most, h});
    pass->render({1.5, {}, s.zone->pixelSize}, untouched, w, {9, 9, 3, 3});
    for (std::uint32_t p : untouched) ASSERT_EQ(p, 7u);
    // Pixels too few for the rectangle: refused before anything is written.
    std::vector<std::uint32_t> short_(static_cast<std::size_t>(w) * h - 1, 7);
    EXPECT_THROW(pass->render({1.5, {}, s.zone->pixelSize}, short_, w, {0, 0, w, h}), std::out_of_range);
    EXPECT_THROW(pass->render({1.5, {}, s.zone->pixelSize}, untouched, w - 1, {0, 0, w, h}), std::out_of_range);
    for (std::uint32_t p : short_) ASSERT_EQ(p, 7u);
    // Times far from zero and not finite draw opaque frames.
    for (double t : {-3.0, 1e9, -1e12, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        pass->render({t, {}, s.zone->pixelSize}, pixels, w, {0, 0, w, h});
        for (std::uint32_t p : pixels) ASSERT_EQ(p >> 24, 0xFFu) << t;
    }
}

TEST(WaterCpuPass, ExtremeParametersStayFiniteAndOtherKindsFallBack) {
    // Parameters a reader that validated nothing could pass: no flow scroll, a zero wavelength,
    // huge bands, and a ring of zero size.
    WaterScene w(96, 64);
    const V2ZoneRef zone = w.build(R"({"id": "x", "flow": {"size": 64}, "displacementPx": 1e6, "riseDp": 1e30, "swaysPerPeriod": 0,
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1, "feather": 0},
        "glint": {"amount": 10, "threshold": 2, "wavelengthPx": 0}, "flicker": {"amount": 1e9, "threshold": -1},
        "bands": [{"fromU": -1e9, "toU": 1e9, "v": 0.5, "lengthU": 1e9, "thicknessV": 0, "alpha": 1, "color": 16777215}],
        "ripples": [{"fromU": 0, "toU": 1, "v": 0.5, "lengthU": 0, "amplitudeV": 1e9, "alpha": 1, "color": 255}]})");
    ASSERT_TRUE(zone);
    test::waterOf(zone).addRing({{40, 30}, 0, 0, 0, 1, 1, 0, {1, 1, 1, 1}});
    test::waterOf(zone).addRing({{40, 30}, 1e20, 1, 1e20, 1, 1, 0, {1, 1, 1, 1}});
    auto pass = V2CpuPasses::make(*zone);
    ASSERT_TRUE(pass);
    const int width = static_cast<int>(zone->pixelSize.width), height = static_cast<int>(zone->pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    for (double t : {0.5, 3.3}) {
        pass->render({t, {}, zone->pixelSize}, pixels, width, {0, 0, width, height});
        for (std::uint32_t p : pixels) ASSERT_EQ(p >> 24, 0xFFu);
    }
    // The swimmer's refraction at such a zone is finite too.
    const auto d = static_cast<V2WaterCpuPass*>(pass.get())->displacement(40, 30, 2.5f);
    EXPECT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]));

    // Sway, drift and breath are not water: their zones get no water pass.
    for (const char* mode : {"sway", "drift", "breath"}) {
        const V2ZoneRef other = w.build(std::string(R"({"id": "o", "mode": ")") + mode +
                                        R"(", "displacementPx": 2, "period": 6, "region": {"left": 0.2, "top": 0.2, "right": 0.8, "bottom": 0.8}})");
        ASSERT_TRUE(other) << mode;
        EXPECT_EQ(V2WaterCpuPass::make(*other), nullptr) << mode;
    }
}

TEST(WaterCpuPass, TheSwimmersRefractionIsTheWatersOwnDisplacement) {
    WaterScene w(96, 64);
    const V2ZoneRef zone = w.build(R"({"id": "r", "flow": {"size": 64}, "displacementPx": 4,
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1, "feather": 0.3}})");
    auto made = V2CpuPasses::make(*zone);
    auto* pass = static_cast<V2WaterCpuPass*>(made.get());
    ASSERT_TRUE(pass);
    // Identity at the period's start and end, at most the largest displacement in between, and
    // none outside the mask.
    EXPECT_EQ(pass->displacement(48, 32, 0)[0], 0.0f);
    float largest = 0;
    for (float t : {1.0f, 2.5f, 4.0f}) {
        const auto d = pass->displacement(48, 32, t);
        largest = std::max(largest, std::hypot(d[0], d[1]));
    }
    EXPECT_GT(largest, 0.5f);
    EXPECT_LE(largest, 4.0f * 1.0001f);
    const auto outside = pass->displacement(-50, -50, 2.5f);
    EXPECT_EQ(outside[0], 0.0f);
    EXPECT_EQ(outside[1], 0.0f);
}

}  // namespace
}  // namespace zorvik::testing
