#include "core/fields/styles/airglow.h"

#include "core/fields/styles/style_parsing.h"
#include "core/json/v2_validation.h"

namespace zorvik {

namespace fp = field_parameters;

namespace {

// The limb must stay near the region: sampled across it in the shader's own precision.
bool limbStaysNearRegion(const std::array<float, 5>& c) {
    for (int j = 0; j <= 64; ++j) {
        const float x = static_cast<float>(j) / 64.0f - 0.5f;
        const float y = (((c[4] * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
        if (!(y >= -0.2f && y <= 1.2f)) return false;
    }
    return true;
}

}  // namespace

Airglow::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"curve", "intensity", "width", "halo", "breath", "waves", "waveCycles", "breathCycles",
                   "flareCycles", "flareU", "flareWidth", "flare"});
    curve = {0.35f, 0.08f, 1.0f, 0.0f, 0.0f};
    if (node.hasKey("curve")) {
        const auto coefficients = V2Validation::array(node, "curve", true);
        V2Validation::require(coefficients.size() == 5, "airglow.curve",
                              "five ascending polynomial coefficients required");
        for (std::size_t i = 0; i < 5; ++i) {
            V2Validation::checkNumber(coefficients[i], "airglow.curve", false, -8, 8);
            curve[i] = static_cast<float>(coefficients[i].numberValue());
        }
    }
    V2Validation::require(limbStaysNearRegion(curve), "airglow.curve", "limb must stay near the region");
    intensity = static_cast<float>(fp::number(node, "intensity", 0.65, 0, 2));
    width = static_cast<float>(fp::number(node, "width", 0.018, 0.002, 0.12));
    halo = static_cast<float>(fp::number(node, "halo", 0.25, 0, 1));
    breath = static_cast<float>(fp::number(node, "breath", 0.22, 0, 0.8));
    waves = static_cast<float>(fp::number(node, "waves", 0.65, 0, 1));
    waveCycles = static_cast<float>(fp::whole(node, "waveCycles", 3, 1, 12));
    breathCycles = static_cast<float>(fp::whole(node, "breathCycles", 2, 1, 12));
    flareCycles = static_cast<float>(fp::whole(node, "flareCycles", 4, 1, 12));
    flareU = static_cast<float>(fp::number(node, "flareU", 0.09, 0, 1));
    flareWidth = static_cast<float>(fp::number(node, "flareWidth", 0.18, 0.015, 0.5));
    flare = static_cast<float>(fp::number(node, "flare", 0.25, 0, 1));
}

UniformBlock Airglow::Parameters::packed() const {
    return {
        {intensity, width, halo, breath},
        {waves, waveCycles, breathCycles, flareCycles},
        {flareU, flareWidth, flare, 0},
        {curve[0], curve[1], curve[2], curve[3]},
        {curve[4], 0, 0, 0},
    };
}

}  // namespace zorvik
