#include "core/fields/styles/aurora_veil.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

AuroraVeil::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"curtains", "intensity", "height", "altitude", "drift", "folds", "rays", "stars", "harmonics"});
    curtains = fp::whole(node, "curtains", 3, 2, 3);
    intensity = fp::number(node, "intensity", 1.0, 0, 2);
    height = fp::number(node, "height", 0.34, 0.16, 0.55);
    altitude = fp::number(node, "altitude", 0.02, -0.25, 0.25);
    drift = fp::number(node, "drift", 0.16, 0, 0.22);
    folds = fp::number(node, "folds", 1.0, 0.4, 1.6);
    rays = fp::number(node, "rays", 0.55, 0, 1);
    stars = fp::number(node, "stars", 0.45, 0, 1);
    harmonics = fp::harmonics(node, name, "curtain", curtains, 4, {1, 2, 1});
}

UniformBlock AuroraVeil::Parameters::packed() const {
    UniformBlock block{
        FieldVector::of(static_cast<double>(curtains), intensity, height, altitude),
        FieldVector::of(drift, folds, rays, stars),
    };
    fp::appendHarmonicRows(block, harmonics);
    return block;
}

}  // namespace zorvik
