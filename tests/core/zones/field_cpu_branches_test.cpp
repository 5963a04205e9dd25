// The CPU forms of soft mesh, pastel mesh, lava drift, prism beams, nebula drift and silk petals
// leave work out where a parameter makes it vanish (no rim, no bend, no gas, no dust, no bloom,
// the separated spectrum) or where a vector's lanes share a noise cell. Each such setting against
// the GL pass, on the field's own palette and also in P3, so a skipped branch that would change
// the pixels shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zones/v2_field_cpu_pass.h"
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
            const V2FieldCpuPass cpu(V2FieldCpuSetup::of(pass));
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

}  // namespace
}  // namespace zorvik
