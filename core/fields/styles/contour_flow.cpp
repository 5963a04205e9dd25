#include "core/fields/styles/contour_flow.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

ContourFlow::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"levels", "lineHalfWidth", "lineStrength", "exposure", "drift", "morph", "glow", "lightContrast",
                   "tilt", "vignette", "terrainCycles", "lightCycles"});
    levels = fp::whole(node, "levels", 28, 16, 40);
    lineHalfWidth = fp::number(node, "lineHalfWidth", 1.2, 0.65, 2.5);
    lineStrength = fp::number(node, "lineStrength", 0.6, 0, 0.8);
    exposure = fp::number(node, "exposure", 1.0, 0.5, 1.3);
    drift = fp::number(node, "drift", 0.028, 0, 0.05);
    morph = fp::number(node, "morph", 0.08, 0, 0.16);
    glow = fp::number(node, "glow", 0.2, 0, 0.4);
    lightContrast = fp::number(node, "lightContrast", 1.0, 0.4, 1.2);
    tilt = fp::number(node, "tilt", -0.3, -0.8, 0.8);
    vignette = fp::number(node, "vignette", 0.28, 0, 0.5);
    terrainCycles = fp::whole(node, "terrainCycles", 1, 1, 3);
    lightCycles = fp::whole(node, "lightCycles", 3, 1, 6);
}

UniformBlock ContourFlow::Parameters::packed() const {
    return {
        FieldVector::of(static_cast<double>(levels), lineHalfWidth, lineStrength, exposure),
        FieldVector::of(drift, morph, glow, lightContrast),
        FieldVector::of(tilt, vignette, static_cast<double>(terrainCycles), static_cast<double>(lightCycles)),
    };
}

}  // namespace zorvik
