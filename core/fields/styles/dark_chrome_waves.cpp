#include "core/fields/styles/dark_chrome_waves.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

DarkChromeWaves::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"sheets", "foldWidth", "wave", "drift", "tilt", "roughness", "reflectionTravel", "exposure",
                   "coolLight", "warmLight", "harmonics"});
    sheets = fp::whole(node, "sheets", 4, 3, 5);
    foldWidth = fp::number(node, "foldWidth", 0.34, 0.24, 0.48);
    wave = fp::number(node, "wave", 0.16, 0.06, 0.24);
    drift = fp::number(node, "drift", 0.075, 0.02, 0.12);
    tilt = fp::number(node, "tilt", -0.28, -0.65, 0.65);
    roughness = fp::number(node, "roughness", 0.32, 0.22, 0.5);
    reflectionTravel = fp::number(node, "reflectionTravel", 0.32, 0.12, 0.5);
    exposure = fp::number(node, "exposure", 0.95, 0.5, 1.4);
    coolLight = fp::number(node, "coolLight", 0.18, 0, 0.45);
    warmLight = fp::number(node, "warmLight", 0, 0, 0.18);
    harmonics = fp::harmonics(node, name, "sheet", sheets, 3, {1, 2, 1, 2, 1});
}

UniformBlock DarkChromeWaves::Parameters::packed() const {
    UniformBlock block{
        FieldVector::of(static_cast<double>(sheets), foldWidth, wave, drift),
        FieldVector::of(tilt, roughness, reflectionTravel, exposure),
        FieldVector::of(coolLight, warmLight),
    };
    fp::appendHarmonicRows(block, harmonics);
    return block;
}

}  // namespace zorvik
