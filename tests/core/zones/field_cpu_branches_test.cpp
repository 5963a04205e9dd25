// The CPU forms of soft mesh, pastel mesh, lava drift, prism beams, nebula drift and silk petals
// leave work out where a parameter makes it vanish (no rim, no bend, no gas, no dust, no bloom,
// the separated spectrum) or where a vector's lanes share a noise cell. Each such setting against
// the GL pass, on the field's own palette and also in P3, so a skipped branch that would change
// the pixels shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fields/v2_field_cpu.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "tests/core/zones/field_cpu_support.h"

namespace zorvik {
namespace {

struct BranchCase {
    const char* style;
    const char* parameters;
    const char* composite;
};

// clang-format off
const BranchCase kBranchCases[] = {
    {"softMesh",    R"({"rim": 0, "drift": 0})",                                    "opaque"},
    {"pastelMesh",  R"({"morph": 0, "colorSlide": 0, "depth": 0})",                 "opaque"},
    {"lavaDrift",   R"({"blobs": 4, "stretch": 0, "sheen": 0, "depth": 0})",        "over"},
    {"prismBeams",  R"({"spectrumMode": "separated", "beams": 4, "width": 0.09})",  "over"},
    {"prismBeams",  R"({"width": 0.09, "dispersion": 0.3, "warmAccent": 0.4})",     "opaque"},
    {"nebulaDrift", R"({"dust": 0, "stars": 1, "twinkle": 0.2})",                   "over"},
    {"nebulaDrift", R"({"density": 0, "stars": 1})",                                "opaque"},
    {"nebulaDrift", R"({"cloudScale": 1.5, "morph": 0, "drift": 0, "tilt": 0.8})",  "over"},
    {"silkPetals",  R"({"bloom": 0, "shadow": 0.8, "edgeWidth": 0.01})",            "opaque"},
};
// clang-format on

TEST(FieldCpuBranchesTest, SettingsThatLeaveWorkOutMatchTheGlPass) {
    for (const BranchCase& c : kBranchCases) {
        for (const V2FieldColor output : {V2FieldColor::srgb, V2FieldColor::p3}) {
            testing::StyleFrame f;
            f.style = c.style;
            f.parameters = c.parameters;
            f.composite = c.composite;
            f.width = 160;
            f.height = 90;
            const V2FieldSpec spec(SceneNode::decode(f.json()), 60);
            const Rect whole{0, 0, 160, 90};
            ImageRef painting, mask;
            if (f.composite != "opaque") {
                painting = testing::testPainting(160, 90);
                mask = testing::flatImage(160, 90, {255, 255, 255, 255});
            }
            const V2FieldPass pass(spec, painting, mask, gpu::sharedDevice(), output, V2FieldFinish::native, whole,
                                   whole, whole, 1, spec.renderScale);
            const V2FieldCpuPass cpu(pass.model());
            for (const float phase : {1.1f, 4.6f}) {
                const std::string label = std::string(c.style) + " " + c.parameters + " " +
                                          (output == V2FieldColor::p3 ? "p3" : "srgb") + " at " +
                                          std::to_string(phase).substr(0, 3);
                testing::expectCloseToGl(label, 160, 90, testing::cpuFrame(cpu, pass.uniformsAtPhase(phase)),
                                         testing::renderAtPhase(pass, phase));
            }
        }
    }
}

TEST(FieldCpuBranchesTest, SilkBloomDrawsTheFormsItsBlockLacks) {
    // Forms 700 texels high: the bloom reaches further than the pass widens a block by, so a
    // block of the extra target given too few forms rows draws the rest itself, to the same
    // values as from the whole forms target.
    testing::StyleFrame f;
    f.style = "silkPetals";
    const V2FieldSpec spec(SceneNode::decode(f.json()), 60);
    const Rect box{0, 0, 200, 1400};
    const V2FieldCpuPass cpu(
        std::make_shared<const V2FieldModel>(spec, box, box, V2FieldColor::srgb, V2FieldFinish::native, 0.5));
    ASSERT_EQ(cpu.formsHeight(), 700);
    const FieldUniforms u = cpu.uniformsAtPhase(2.3f);
    const int width = cpu.formsWidth(), height = cpu.formsHeight(), extraWidth = 50, extraHeight = 350;
    const V2FieldStyle& style = *spec.style;
    const FieldCpuFrame frame(u, spec.parameters, style, width, height, extraWidth, extraHeight);
    auto forms = cpu.forms(u);
    const FieldTexels whole{forms.data(), static_cast<std::size_t>(width) * 4, 0, 0, width, height, width, height};
    std::vector<float> expected(static_cast<std::size_t>(extraWidth) * extraHeight * 4);
    style.cpu->extra(frame, whole,
                     {expected.data(), static_cast<std::size_t>(extraWidth) * 4, 0, 0, extraWidth, extraHeight,
                      extraWidth, extraHeight});
    // Extra rows 100 … 139 read forms rows from about 189 to 290; the block has 196 … 283 and
    // columns 4 … 95 only.
    const int rows0 = 196, rows1 = 284, columns0 = 4, columns1 = 96;
    std::vector<float> part(static_cast<std::size_t>(rows1 - rows0) * (columns1 - columns0) * 4);
    for (int y = rows0; y < rows1; ++y)
        std::copy_n(whole.at(columns0, y), (columns1 - columns0) * 4,
                    part.data() + static_cast<std::size_t>(y - rows0) * (columns1 - columns0) * 4);
    std::vector<float> block(static_cast<std::size_t>(extraWidth) * 40 * 4, -1.0f);
    style.cpu->extra(frame,
                     {part.data(), static_cast<std::size_t>(columns1 - columns0) * 4, columns0, rows0, columns1, rows1,
                      width, height},
                     {block.data(), static_cast<std::size_t>(extraWidth) * 4, 0, 100, extraWidth, 140, extraWidth,
                      extraHeight});
    const std::vector<float> rows(expected.begin() + 100 * extraWidth * 4, expected.begin() + 140 * extraWidth * 4);
    EXPECT_EQ(block, rows);
    float most = 0;
    for (const float v : rows) most = std::max(most, v);
    EXPECT_GT(most, 0.001f) << "the rows compared have bloom in them";
}

}  // namespace
}  // namespace zorvik
