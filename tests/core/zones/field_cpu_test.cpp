// Every field style that draws on the CPU, one row each: its frames against the GL pass rendered
// now on the software rasteriser (opaque and over a masked painting, default and maximal
// parameters, three times), loop closure, determinism across runs and SIMD targets, and frames
// drawn in pieces equal to frames drawn whole. Set ZORVIK_FIELD_PNG_DIR to a folder to look at
// every compared pair.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_resolve.h"
#include "base/pixels/field_noise.h"
#include "base/pixels/simd_targets.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "core/zones/field/v2_field_zone.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "tests/core/zones/field_cpu_support.h"

namespace zorvik {
namespace {

using testing::cpuFrame;
using testing::kTau;
using testing::StyleFrame;

constexpr int kCpuFrameWidth = 160;
constexpr int kCpuFrameHeight = 90;

// A mask that hides the left columns, ramps up, and keeps a hole: every coverage path of the
// finish at once.
ImageRef cpuRampMask(int width, int height) {
    return testing::bgraImage(width, height, [width, height](int x, int y) -> std::array<std::uint8_t, 4> {
        std::uint8_t a = x < width / 8 ? 0 : static_cast<std::uint8_t>(std::min(255, (x - width / 8) * 6));
        if (std::abs(x - width / 2) < width / 10 && std::abs(y - height / 2) < height / 6) a = 0;
        return {a, a, a, a};
    });
}

struct CpuCase {
    std::string parameters;
    std::string composite;
    V2FieldColor output = V2FieldColor::srgb;
    double grain = 0.012;
};

std::shared_ptr<V2FieldPass> cpuCasePass(const std::string& style, const CpuCase& c, int width = kCpuFrameWidth,
                                      int height = kCpuFrameHeight) {
    StyleFrame f;
    f.style = style;
    f.parameters = c.parameters;
    f.composite = c.composite;
    f.width = width;
    f.height = height;
    std::string json = f.json();
    const std::string noGrain = R"("amount": 0,)";
    json.replace(json.find(noGrain), noGrain.size(), R"("amount": )" + std::to_string(c.grain) + ",");
    const V2FieldSpec spec(SceneNode::decode(json), 60);
    const Rect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    ImageRef painting, mask;
    if (c.composite != "opaque") {
        painting = testing::testPainting(width, height);
        mask = cpuRampMask(width, height);
    }
    return std::make_shared<V2FieldPass>(spec, painting, mask, gpu::sharedDevice(), c.output, V2FieldFinish::native,
                                         whole, whole, whole, 1, spec.renderScale);
}

class FieldCpuTest : public ::testing::TestWithParam<std::string> {
protected:
    const std::string& style() const { return GetParam(); }
    std::string maxima() const { return testing::styleRow(style()).maxima; }
};

TEST_P(FieldCpuTest, MatchesTheGlPass) {
    const std::vector<CpuCase> cases = {
        {"{}", "opaque"},
        {maxima(), "opaque"},
        {"{}", "over"},
        {maxima(), "over", V2FieldColor::p3, 0.03},
    };
    for (const CpuCase& c : cases) {
        const auto pass = cpuCasePass(style(), c);
        const V2FieldCpuPass cpu(pass->model());
        for (const float phase : {0.7f, 2.9f, 5.3f}) {
            const std::string label = style() + " " + c.composite + " " + (c.parameters == "{}" ? "default" : "maxima") +
                                      " at " + std::to_string(phase).substr(0, 3);
            testing::expectCloseToGl(label, kCpuFrameWidth, kCpuFrameHeight, cpuFrame(cpu, pass->uniformsAtPhase(phase)),
                                     testing::renderAtPhase(*pass, phase));
        }
    }
}

TEST_P(FieldCpuTest, LoopClosesByteForByte) {
    for (const CpuCase& c : {CpuCase{"{}", "over"}, CpuCase{maxima(), "opaque"}}) {
        SCOPED_TRACE(c.parameters);
        const auto pass = cpuCasePass(style(), c);
        const V2FieldCpuPass cpu(pass->model());
        for (const double t : {0.0, 13.5, 41.25}) {
            EXPECT_EQ(cpuFrame(cpu, cpu.uniforms(t)), cpuFrame(cpu, cpu.uniforms(t + 60))) << t;
            EXPECT_EQ(cpuFrame(cpu, cpu.uniforms(t)), cpuFrame(cpu, cpu.uniforms(t - 120))) << t;
        }
        // Exactly 2π, which the scene clock never gives: equal up to float rounding of the phase.
        EXPECT_LE(
            test::maxChannelDifference(cpuFrame(cpu, cpu.uniformsAtPhase(0)), cpuFrame(cpu, cpu.uniformsAtPhase(kTau))),
            1);
    }
}

TEST_P(FieldCpuTest, IsDeterministicAcrossRunsAndSimdTargets) {
    const auto pass = cpuCasePass(style(), {maxima(), "over"});
    const V2FieldCpuPass cpu(pass->model());
    const FieldUniforms u = cpu.uniformsAtPhase(kTau / 3);
    const auto best = cpuFrame(cpu, u);
    EXPECT_EQ(best, cpuFrame(V2FieldCpuPass(pass->model()), u));
    const std::string bestTarget = pixels::simdTargetName();
    pixels::forceBaselineSimd(true);
    const std::string baselineTarget = pixels::simdTargetName();
    const auto baseline = cpuFrame(cpu, u);
    pixels::forceBaselineSimd(false);
    EXPECT_EQ(best, baseline) << bestTarget << " against " << baselineTarget;
    EXPECT_GT(test::maxChannelDifference(best, cpuFrame(cpu, cpu.uniformsAtPhase(kTau / 3 + 0.5f))), 3) << "it moves";
}

TEST_P(FieldCpuTest, PiecesOfAFrameEqualTheWholeFrame) {
    // Odd sizes and odd pieces: every piece reads forms texels another piece reads too.
    const auto pass = cpuCasePass(style(), {"{}", "over"}, 157, 83);
    const V2FieldCpuPass cpu(pass->model());
    const FieldUniforms u = cpu.uniformsAtPhase(1.9f);
    const int stride = cpu.width() + 5;
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(stride) * cpu.height(), 7u);
    std::vector<std::uint32_t> pieces = whole;
    cpu.render(u, whole, stride, {0, 0, cpu.width(), cpu.height()});
    for (const PixelRect piece : {PixelRect{0, 0, 61, 30}, PixelRect{61, 0, 157, 30}, PixelRect{0, 30, 157, 31},
                                  PixelRect{0, 31, 3, 83}, PixelRect{3, 31, 157, 83}})
        cpu.render(u, pieces, stride, piece);
    EXPECT_EQ(whole, pieces);
    for (int y = 0; y < cpu.height(); ++y)
        for (int x = cpu.width(); x < stride; ++x)
            ASSERT_EQ(whole[static_cast<std::size_t>(y) * stride + x], 7u) << "nothing outside the rectangle";
}

INSTANTIATE_TEST_SUITE_P(Styles, FieldCpuTest, ::testing::ValuesIn(testing::cpuStyles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The common finish over a whole frame, pixel by pixel: no pixels copied from the clear frame.
std::vector<std::uint8_t> finishPixelByPixel(const V2FieldCpuPass& cpu, const V2FieldModel& setup,
                                             const FieldUniforms& u) {
    std::vector<float> forms = cpu.forms(u);
    const FieldCpuFrame frame(u, setup.spec.parameters, *setup.spec.style, cpu.formsWidth(), cpu.formsHeight(), 0, 0);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(cpu.width()) * cpu.height(), 0xDEADBEEFu);
    FieldResolveJob job;
    job.frame = &frame;
    job.forms = {forms.data(), static_cast<std::size_t>(cpu.formsWidth()) * 4, 0, 0, cpu.formsWidth(),
                 cpu.formsHeight(), cpu.formsWidth(), cpu.formsHeight()};
    job.outWidth = cpu.width();
    job.outHeight = cpu.height();
    if (setup.hasMask()) {
        job.mask = setup.maskCoverage.data();
        job.maskStride = static_cast<std::size_t>(cpu.width());
    }
    job.painting = setup.paintingPixels->data();
    job.paintingStride = setup.paintingPixels->bytesPerRow();
    job.rect = {0, 0, cpu.width(), cpu.height()};
    job.out = pixels.data();
    job.stride = static_cast<std::size_t>(cpu.width());
    fieldResolve(job);
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

// Where a field over a painting draws nothing (forms and extra +0) its pixels are copied from
// what the finish gave for empty forms, and where the mask hides it they are 0 without the
// finish's work: the frames must be the bytes the finish computes pixel by pixel. The aurora's
// curtains leave the lower part of its frame empty, and the ramp mask hides a band and a hole.
TEST(FieldCpuPassTest, PixelsWhereAFieldDrawsNothingAreTheFinishsOwnBytes) {
    for (const char* composite : {"over", "add", "screen"}) {
        const auto pass = cpuCasePass("auroraVeil", {"{}", composite});
        const V2FieldModel& setup = *pass->model();
        const V2FieldCpuPass cpu(pass->model());
        for (const float phase : {0.4f, 3.1f, 5.9f}) {
            const std::string label = std::string(composite) + " at " + std::to_string(phase).substr(0, 3);
            const FieldUniforms u = cpu.uniformsAtPhase(phase);
            std::vector<float> forms = cpu.forms(u);
            std::size_t empty = 0;
            for (std::size_t i = 0; i < forms.size(); i += 4)
                empty += forms[i] == 0 && forms[i + 1] == 0 && forms[i + 2] == 0 && forms[i + 3] == 0;
            ASSERT_GT(empty, forms.size() / 4 / 10) << label << ": the case must leave texels empty";
            ASSERT_LT(empty, forms.size() / 4 * 9 / 10) << label << ": and draw on others";

            const std::vector<std::uint8_t> expected = finishPixelByPixel(cpu, setup, u);
            // Twice: the first frame resolves the empty rows, later ones copy them.
            EXPECT_EQ(cpuFrame(cpu, u), expected) << label;
            EXPECT_EQ(cpuFrame(cpu, u), expected) << label;
        }
    }
}

// A field over a painting makes its clear pixels row by row as its frames first reach a row, and
// its finish reads the painting's texels where they lie, the forms as planes: the pieces of its
// first frames (rows made then and rows made before) and its later whole frames must be the bytes
// of a fresh finish pixel by pixel. At random times, in both gamuts, the three composites, with
// grain or none, with a mask of every coverage or none, over a painting holding every byte in
// every channel; the rows end in a partial vector, and the largest frames are drawn in bands.
TEST(FieldCpuPassTest, FramesInPiecesAndWholeAreTheFinishsBytesInEveryGamutAndComposite) {
    struct Case {
        const char* composite;
        V2FieldColor output;
        double grain;
        bool mask;
        double renderScale;
        int height = 61;
        int width = 157;  // frames of 640 × 220 at half scale are drawn in three bands
    };
    const Case cases[] = {{"screen", V2FieldColor::srgb, 0.012, true, 0.25}, {"screen", V2FieldColor::p3, 0.05, false, 0.5},
                          {"over", V2FieldColor::srgb, 0, true, 0.5},         {"over", V2FieldColor::p3, 0.012, true, 0.25},
                          {"add", V2FieldColor::srgb, 0.08, false, 0.25},     {"add", V2FieldColor::p3, 0, true, 0.5},
                          {"over", V2FieldColor::srgb, 0.012, true, 0.5, 220, 640}};
    const auto hash = [](int x, int y) {
        return pixels::fieldHash(static_cast<std::uint32_t>(x) * 7919u + static_cast<std::uint32_t>(y));
    };
    std::mt19937 random(75);
    const auto between = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    for (const Case& c : cases) {
        const int width = c.width, height = c.height;
        const std::string label = std::string(c.composite) + (c.output == V2FieldColor::p3 ? " p3" : " srgb") +
                                  " grain " + std::to_string(c.grain) + (c.mask ? " masked" : "") + " " +
                                  std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(label);
        StyleFrame f;
        f.style = "auroraVeil";
        f.composite = c.composite;
        f.width = width;
        f.height = height;
        f.renderScale = c.renderScale;
        std::string json = f.json();
        const std::string noGrain = R"("amount": 0,)";
        json.replace(json.find(noGrain), noGrain.size(), R"("amount": )" + std::to_string(c.grain) + ",");
        const Rect box{0, 0, static_cast<double>(width), static_cast<double>(height)};
        const ImageRef painting = testing::bgraImage(width, height, [&](int x, int y) -> std::array<std::uint8_t, 4> {
            const std::uint32_t h = hash(x, y);
            return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16),
                    255};
        });
        std::vector<std::uint8_t> mask;
        if (c.mask) {
            // Hidden columns, whole coverage, then every coverage.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    mask.push_back(x < 19 ? 0 : x < 60 ? 255 : static_cast<std::uint8_t>(hash(y, x) >> 24));
        }
        const auto setup = std::make_shared<const V2FieldModel>(V2FieldSpec(SceneNode::decode(json), 60), box, box,
                                                                c.output, V2FieldFinish::native, c.renderScale,
                                                                std::move(mask), painting);
        const V2FieldCpuPass cpu(setup);

        // The first frames in pieces, each at its own time.
        for (int piece = 0; piece < 4; ++piece) {
            const FieldUniforms u = cpu.uniformsAtPhase(std::uniform_real_distribution<float>(0, kTau)(random));
            const std::vector<std::uint8_t> expected = finishPixelByPixel(cpu, *setup, u);
            const int x0 = between(0, width - 1), y0 = between(0, height - 1);
            const PixelRect rect{x0, y0, between(x0 + 1, width), between(y0 + 1, height)};
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xDEADBEEFu);
            cpu.render(u, pixels, width, rect);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * width + x;
                    std::uint32_t want = 0xDEADBEEFu;
                    if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1) std::memcpy(&want, expected.data() + 4 * at, 4);
                    ASSERT_EQ(pixels[at], want) << "piece " << piece << " at (" << x << ", " << y << ")";
                }
        }
        // Then whole frames.
        for (int frame = 0; frame < 3; ++frame) {
            const FieldUniforms u = cpu.uniformsAtPhase(std::uniform_real_distribution<float>(0, kTau)(random));
            EXPECT_EQ(cpuFrame(cpu, u), finishPixelByPixel(cpu, *setup, u)) << "frame " << frame;
        }
    }
}

// The finish filters its forms as GL's linear filter does (FieldTexels::sample), whatever the
// forms target's size: resolved from the target, a frame has the bytes of the same frame resolved
// from the target's samples at each output pixel, taken one to one. The output's sides are powers
// of two, so a one-to-one tap has weight 0 exactly; its rectangle starts off the vector grid and
// ends in a partial vector.
TEST(FieldCpuPassTest, TheFinishFiltersItsFormsAsTheScalarSampleDoes) {
    constexpr int kOutWidth = 128, kOutHeight = 64;
    StyleFrame f;
    f.style = "auroraVeil";
    f.composite = "over";
    f.width = kOutWidth;
    f.height = kOutHeight;
    const V2FieldSpec spec(SceneNode::decode(f.json()), 60);
    const auto setup = std::make_shared<const V2FieldModel>(
        spec, Rect{0, 0, kOutWidth, kOutHeight}, Rect{0, 0, kOutWidth, kOutHeight}, V2FieldColor::srgb,
        V2FieldFinish::native, 0.25, std::vector<std::uint8_t>{}, testing::testPainting(kOutWidth, kOutHeight));
    const V2FieldCpuPass cpu(setup);
    const FieldUniforms u = cpu.uniformsAtPhase(1.3f);
    std::mt19937 random(2075);
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    const PixelRect rect{3, 1, 126, 63};
    const auto resolve = [&](const FieldTexels& forms) {
        const FieldCpuFrame frame(u, spec.parameters, *spec.style, forms.width, forms.height, 0, 0);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kOutWidth) * kOutHeight, 0xDEADBEEFu);
        FieldResolveJob job;
        job.frame = &frame;
        job.forms = forms;
        job.outWidth = kOutWidth;
        job.outHeight = kOutHeight;
        job.painting = setup->paintingPixels->data();
        job.paintingStride = setup->paintingPixels->bytesPerRow();
        job.rect = rect;
        job.out = pixels.data();
        job.stride = kOutWidth;
        fieldResolve(job);
        return pixels;
    };
    // Forms targets a quarter and half the output (one vector's reach), nearly as large and as large
    // (two vectors'), larger (gathered), and of odd sides.
    const std::pair<int, int> sizes[] = {{16, 8}, {37, 19}, {64, 32}, {100, 57}, {121, 60}, {128, 64}, {200, 90}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<float> texels(static_cast<std::size_t>(width) * height * 4);
        for (float& t : texels) t = value(random);
        const FieldTexels forms{texels.data(), static_cast<std::size_t>(width) * 4, 0, 0, width, height, width, height};
        std::vector<float> sampledTexels(static_cast<std::size_t>(kOutWidth) * kOutHeight * 4);
        const FieldTexels sampled{sampledTexels.data(), kOutWidth * 4, 0, 0, kOutWidth, kOutHeight, kOutWidth,
                                  kOutHeight};
        for (int y = 0; y < kOutHeight; ++y)
            for (int x = 0; x < kOutWidth; ++x) {
                const auto texel = forms.sample((static_cast<float>(x) + 0.5f) / kOutWidth,
                                                (static_cast<float>(y) + 0.5f) / kOutHeight);
                std::copy(texel.begin(), texel.end(), sampled.at(x, y));
            }
        EXPECT_EQ(resolve(forms), resolve(sampled));
    }
}

// A test style on both backends: its forms are the colour of its parameters, its extra pass (when
// it has one) a constant, and its own finish (when it has one) the common finish rebuilt from the
// terms it is given.
void constantCpuForms(const FieldCpuFrame& f, const FieldTexels& target) {
    for (int y = target.y0; y < target.y1; ++y)
        for (int x = target.x0; x < target.x1; ++x) {
            float* texel = target.at(x, y);
            texel[0] = f.p(0).x;
            texel[1] = f.p(0).y;
            texel[2] = f.p(0).z;
            texel[3] = f.p(0).w;
        }
}

void constantCpuExtra(const FieldCpuFrame&, const FieldTexels&, const FieldTexels& extra) {
    for (int y = extra.y0; y < extra.y1; ++y)
        for (int x = extra.x0; x < extra.x1; ++x) {
            float* texel = extra.at(x, y);
            texel[0] = 0.25f;
            texel[1] = texel[2] = texel[3] = 0.0f;
        }
}

void rebuiltCommonFinish(const FieldCpuFrame&, const FieldFinishRow& row) {
    for (int i = 0; i < row.count; ++i)
        row.out[i] = fieldFinishPixel(row.encoded[0][i] + row.grain[i] + row.dither[i],
                                      row.encoded[1][i] + row.grain[i] + row.dither[i],
                                      row.encoded[2][i] + row.grain[i] + row.dither[i], row.coverage[i]);
}

const V2FieldCpuForm kConstantCpu{&constantCpuForms};
const V2FieldCpuForm kConstantExtraCpu{&constantCpuForms, &constantCpuExtra, 0};
const V2FieldCpuForm kConstantOwnFinishCpu{&constantCpuForms, nullptr, 0, &rebuiltCommonFinish};

const V2FieldStyle& cpuTestStyle(std::string_view name) {
    static const V2FieldStyle plain = [] {
        V2FieldStyle s = testing::ConstantStyle::plain();
        s.cpu = &kConstantCpu;
        return s;
    }();
    static const V2FieldStyle extra = [] {
        V2FieldStyle s = testing::ConstantStyle::withExtra();
        s.cpu = &kConstantExtraCpu;
        return s;
    }();
    static const V2FieldStyle ownFinish = [] {
        V2FieldStyle s = testing::ConstantStyle::plain();
        s.cpu = &kConstantOwnFinishCpu;
        return s;
    }();
    if (name == "constantExtra") return extra;
    if (name == "constantOwnFinish") return ownFinish;
    return plain;
}

TEST(FieldCpuPassTest, ExtraPassAndOwnFinishMatchTheGlPass) {
    struct Row {
        const char* style;
        const char* composite;
        const char* rgba;
        double renderScale;
    };
    const Row rows[] = {
        {"constant", "over", "[0.2, 0.4, 0.1, 0.5]", 0.25},
        {"constantExtra", "opaque", "[0.1, 0.3, 0.5, 1]", 0.5},
        {"constantExtra", "add", "[0.1, 0.1, 0.1, 0.2]", 1},
        {"constantOwnFinish", "screen", "[0.6, 0.3, 0.2, 0.7]", 0.5},
    };
    for (const Row& row : rows) {
        testing::FieldEntry entry;
        entry.composite = row.composite;
        entry.rgba = row.rgba;
        entry.renderScale = row.renderScale;
        entry.grain = 0.03;
        entry.region = R"({"left": 0, "top": 0, "right": 1, "bottom": 1})";
        std::string json = entry.json();
        json.replace(json.find(R"("style": "constant")"), 19, std::string(R"("style": ")") + row.style + "\"");
        const V2FieldSpec spec(SceneNode::decode(json), 60, [](std::string_view name) -> const V2FieldStyle& {
            return cpuTestStyle(name);
        });
        const Rect whole{0, 0, 101, 57};
        ImageRef painting, mask;
        if (spec.composite != V2FieldComposite::opaque) {
            painting = testing::testPainting(101, 57);
            mask = cpuRampMask(101, 57);
        }
        // The GL pass compiles the plain constant style's shader for the own-finish row: the same
        // pixels are expected.
        const V2FieldPass gl(spec, painting, mask, gpu::sharedDevice(), spec.color, V2FieldFinish::native, whole,
                             whole, whole, 1, spec.renderScale);
        const V2FieldCpuPass cpu(gl.model());
        testing::expectCloseToGl(std::string(row.style) + " " + row.composite, 101, 57,
                                 cpuFrame(cpu, gl.uniformsAtPhase(1)), testing::renderAtPhase(gl, 1));
    }
}

TEST(FieldCpuPassTest, AnOwnFinishIsGivenTheCommonFinishsTerms) {
    // The common finish rebuilt from the terms a style's own finish receives is the common finish.
    const auto frame = [](const char* style) {
        testing::FieldEntry entry;
        entry.composite = "over";
        entry.rgba = "[0.3, 0.2, 0.5, 0.6]";
        entry.grain = 0.04;
        std::string json = entry.json();
        json.replace(json.find(R"("style": "constant")"), 19, std::string(R"("style": ")") + style + "\"");
        std::vector<std::uint8_t> mask(77 * 41, 200);
        mask[5] = 0;
        const V2FieldCpuPass cpu(std::make_shared<const V2FieldModel>(
            V2FieldSpec(SceneNode::decode(json), 60,
                        [](std::string_view name) -> const V2FieldStyle& { return cpuTestStyle(name); }),
            Rect{0, 0, 77, 41}, Rect{0, 0, 77, 41}, V2FieldColor::srgb, V2FieldFinish::native, 0.5, std::move(mask),
            testing::testPainting(77, 41)));
        return cpuFrame(cpu, cpu.uniformsAtPhase(2));
    };
    EXPECT_EQ(frame("constantOwnFinish"), frame("constant"));
}

// An in-memory static grain surface against the GL one: the same size and within one code per
// channel everywhere (the sign of the grain picks white or black, so a pixel whose rank fell the
// other way would be far off).
void expectGrainLikeGl(const std::string& what, gpu::Surface& memory, const gpu::Surface& gl) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(memory.isInMemory());
    ASSERT_TRUE(gl.texture());
    ASSERT_EQ(memory.width(), gl.width());
    ASSERT_EQ(memory.height(), gl.height());
    const std::vector<std::uint8_t> glBytes = gl.texture()->readBytes();
    const std::uint8_t* base = memory.lock(true);
    const auto rowBytes = static_cast<std::size_t>(gl.width()) * 4;
    int worst = 0, lighter = 0, darker = 0;
    std::vector<std::uint8_t> memoryBytes;
    for (int y = 0; y < gl.height(); ++y) {
        const std::uint8_t* row = base + static_cast<std::size_t>(y) * memory.bytesPerRow();
        memoryBytes.insert(memoryBytes.end(), row, row + rowBytes);
    }
    for (std::size_t i = 0; i < glBytes.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(memoryBytes[i + c] - glBytes[i + c]));
        if (memoryBytes[i] > 0) ++lighter;
        if (memoryBytes[i] == 0 && memoryBytes[i + 3] > 0) ++darker;
    }
    EXPECT_LE(worst, 1);
    // Both signs are drawn, white and black in about equal share.
    const int pixels = gl.width() * gl.height();
    EXPECT_GT(lighter, pixels / 3);
    EXPECT_GT(darker, pixels / 3);
    if (const char* folder = testing::framesFolder(); folder) {
        testing::writeBGRA(std::filesystem::path(folder) / ("grain " + what + " cpu.png"), gl.width(), gl.height(),
                           memoryBytes);
        testing::writeBGRA(std::filesystem::path(folder) / ("grain " + what + " gl.png"), gl.width(), gl.height(),
                           glBytes);
    }
}

TEST(FieldCpuPassTest, StaticGrainDrawnInMemoryEqualsTheGlOne) {
    struct Row {
        const char* what;
        double grain;
        const char* color;
        Rect box;  // within a 200 × 120 domain: its origin moves the grain's pixels
    };
    const Row rows[] = {
        {"at the origin", 0.08, "srgb", {0, 0, 160, 90}},
        {"offset p3", 0.03, "p3", {33, 17, 160, 90}},
    };
    for (const Row& row : rows) {
        testing::FieldEntry entry;
        entry.grain = row.grain;
        entry.color = row.color;
        entry.renderScale = 0.5;
        const V2FieldSpec spec = entry.spec();
        const Rect domain{0, 0, 200, 120};
        const auto make = [&](std::shared_ptr<gpu::Device> device) {
            return V2FieldPass(spec, nullptr, nullptr, std::move(device), spec.color, V2FieldFinish::direct, row.box,
                               domain, domain, 1, spec.renderScale);
        };
        const V2FieldPass gl = make(gpu::sharedDevice());
        const V2FieldPass memory = make(nullptr);
        ASSERT_TRUE(gl.grainSurface());
        ASSERT_TRUE(memory.grainSurface());
        EXPECT_TRUE(memory.grainPool->isInMemory());
        EXPECT_EQ(memory.grainPool->color(), gl.grainPool->color());
        expectGrainLikeGl(row.what, *memory.grainSurface(), *gl.grainSurface());
    }
}

TEST(FieldCpuPassTest, DirectFieldsWithGrainGetTheirCpuPassAndAnInMemoryGrainLayer) {
    StyleFrame f;
    f.style = "softMesh";
    std::string json = f.json();
    const std::string noGrain = R"("amount": 0,)";
    json.replace(json.find(noGrain), noGrain.size(), R"("amount": 0.04,)");
    V2FieldZoneRequest request;
    request.node = SceneNode::decode(json);
    request.scenePeriod = 60;
    request.viewport = {64, 36};
    request.artwork = {0, 0, 64, 36};
    request.overrides.finish = V2FieldFinish::direct;
    const auto onGl = V2FieldZone::make(request);
    request.inMemory = true;
    const auto zone = V2FieldZone::make(request);
    ASSERT_TRUE(zone);
    EXPECT_FALSE(zone->device) << "a field built for its GL pass has the device";
    EXPECT_TRUE(zone->cpuPass);
    EXPECT_TRUE(zone->surfaces->isInMemory());
    ASSERT_TRUE(testing::fieldState(*zone) && testing::fieldState(*zone)->grainLayer);
    const auto grain = testing::fieldGrain(*zone);
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain, testing::fieldPassOf(*zone)->grainSurface());
    EXPECT_TRUE(testing::fieldState(*zone)->grainLayer->contents() == LayerContents(grain));
    ASSERT_TRUE(onGl && testing::fieldGrain(*onGl));
    expectGrainLikeGl("zone", *grain, *testing::fieldGrain(*onGl));
}

TEST(FieldCpuPassTest, FieldZonesGetTheirCpuPassWhereTheStyleHasOne) {
    for (const V2FieldStyle& style : V2FieldRegistry::styles()) {
        SCOPED_TRACE(std::string(style.name));
        StyleFrame f;
        f.style = std::string(style.name);
        if (style.source.empty()) continue;
        V2FieldZoneRequest request;
        request.node = SceneNode::decode(f.json());
        request.scenePeriod = 60;
        request.viewport = {64, 36};
        request.artwork = {0, 0, 64, 36};
        const auto zone = V2FieldZone::make(request);
        ASSERT_TRUE(zone);
        EXPECT_TRUE(V2CpuPasses::has("field"));
        const auto pass = V2CpuPasses::make(*zone);
        EXPECT_EQ(pass != nullptr, style.cpu != nullptr);
        if (!pass) continue;
        std::vector<std::uint32_t> pixels(64 * 36, 0);
        V2ZoneFrameInputs inputs;
        inputs.time = 3;
        inputs.pixelSize = {64, 36};
        pass->render(inputs, pixels, 64, {0, 0, 64, 36});
        EXPECT_EQ(pixels[0] >> 24, 255u) << "an opaque field covers its frame";
    }
}

}  // namespace
}  // namespace zorvik
