#include "core/fields/styles/nebula_drift.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

NebulaDrift::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"layers", "cloudScale", "density", "drift", "morph", "dust", "exposure", "stars", "twinkle", "tilt",
                   "harmonics"});
    layers = fp::whole(node, "layers", 3, 2, 4);
    cloudScale = fp::number(node, "cloudScale", 2.6, 1.5, 4);
    density = fp::number(node, "density", 1.2, 0, 2);
    drift = fp::number(node, "drift", 0.09, 0, 0.18);
    morph = fp::number(node, "morph", 0.24, 0, 0.6);
    dust = fp::number(node, "dust", 0.8, 0, 1);
    exposure = fp::number(node, "exposure", 1.15, 0.3, 1.8);
    stars = fp::number(node, "stars", 0.65, 0, 1);
    twinkle = fp::number(node, "twinkle", 0.09, 0, 0.2);
    tilt = fp::number(node, "tilt", -0.35, -0.8, 0.8);
    harmonics = fp::harmonics(node, name, "gas layer", layers, 4, {1, 2, 2, 3});
}

UniformBlock NebulaDrift::Parameters::packed() const {
    UniformBlock block{
        FieldVector::of(static_cast<double>(layers), cloudScale, density, drift),
        FieldVector::of(morph, dust, exposure, stars),
        FieldVector::of(twinkle, tilt),
    };
    fp::appendHarmonicRows(block, harmonics);
    return block;
}

}  // namespace zorvik
