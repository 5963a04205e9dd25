// What single field styles promise about their pixels, read from the forms target: opacity,
// transparency away from their light, and the places that must stay exactly black.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/core/zones/field_styles_support.h"

namespace zorvik {
namespace {

using testing::formsAtPhase;
using testing::formsOf;
using testing::kTau;
using testing::StyleFrame;

TEST(FieldStyleRulesTest, SoftMeshIsOpaqueWhateverTheComposite) {
    testing::FieldEntry entry;
    entry.style = "softMesh";
    entry.parameters = R"({"forms": 4, "softness": 1, "drift": 0.25, "rim": 0.5, "harmonics": [8, 8, 8, 8]})";
    entry.composite = "screen";
    entry.region = R"({"left": 0, "top": 0, "right": 0.5, "bottom": 1})";
    const auto pass = testing::makePass(entry, 64, 36);
    testing::render(*pass, 1.5);
    const auto forms = formsOf(*pass);
    for (std::size_t i = 3; i < forms.values.size(); i += 4) ASSERT_EQ(forms.values[i], 1.0f);
}

TEST(FieldStyleRulesTest, AirglowIsTransparentFarFromTheLimbUnlessOpaque) {
    // The limb runs near the top; the flare sits at the left; the bottom-right corner is far from
    // both.
    const std::string parameters = R"({"curve": [0.1, 0, 0, 0, 0], "flareU": 0, "flareWidth": 0.05})";
    for (const std::string& composite : {std::string("over"), std::string("opaque")}) {
        SCOPED_TRACE(composite);
        testing::FieldEntry entry;
        entry.style = "airglow";
        entry.parameters = parameters;
        entry.composite = composite;
        entry.renderScale = 1;
        const auto pass = testing::makePass(entry, 64, 36);
        testing::render(*pass, 2);
        const auto forms = formsOf(*pass);
        const float* corner = forms.at(63, 35);
        if (composite == "over") {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(corner[c], 0.0f) << c;
        } else {
            const FieldVector ground = pass->spec.ground;
            EXPECT_NEAR(corner[0], testing::decodeSRGB(ground.x), 2e-3);
            EXPECT_NEAR(corner[2], testing::decodeSRGB(ground.z), 2e-3);
            EXPECT_EQ(corner[3], 1.0f);
        }
        // On the limb the shell shows.
        EXPECT_GT(forms.at(32, 3)[3], 0.03f);
    }
}

}  // namespace
}  // namespace zorvik
