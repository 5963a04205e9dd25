#include "core/fields/styles/prism_beams.h"

#include "core/fields/styles/style_parsing.h"
#include "core/json/v2_validation.h"

namespace zorvik {

namespace fp = field_parameters;

namespace {

PrismBeams::SpectrumMode spectrumMode(const SceneNode& node) {
    if (!node.hasKey("spectrumMode")) return PrismBeams::SpectrumMode::blended;
    const SceneNode mode = node.member("spectrumMode");
    if (mode.isString())
        if (const auto known = fromRawValue<PrismBeams::SpectrumMode>(mode.stringValue())) return *known;
    throw ManifestV2Error("prismBeams.spectrumMode", "blended or separated required");
}

}  // namespace

PrismBeams::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"spectrumMode", "beams", "width", "dispersion", "whiteCore", "intensity", "sweep", "breath", "angle",
                   "haze", "dust", "warmAccent", "vignette", "harmonics"});
    spectrumMode = zorvik::spectrumMode(node);
    beams = fp::whole(node, "beams", 3, 2, 4);
    width = fp::number(node, "width", 0.14, 0.09, 0.24);
    dispersion = fp::number(node, "dispersion", 1.0, 0.3, 1.5);
    whiteCore = fp::number(node, "whiteCore", 0.72, 0, 1);
    intensity = fp::number(node, "intensity", 1.0, 0, 1.5);
    sweep = fp::number(node, "sweep", 0.17, 0, 0.24);
    breath = fp::number(node, "breath", 0.22, 0, 0.3);
    angle = fp::number(node, "angle", -0.42, -0.8, 0.8);
    haze = fp::number(node, "haze", 0.5, 0, 1);
    dust = fp::number(node, "dust", 0.3, 0, 1);
    warmAccent = fp::number(node, "warmAccent", 0, 0, 0.4);
    vignette = fp::number(node, "vignette", 0.24, 0, 0.4);
    harmonics = fp::harmonics(node, name, "beam", beams, 6, {2, 3, 2, 3});
}

UniformBlock PrismBeams::Parameters::packed() const {
    UniformBlock block{
        FieldVector::of(static_cast<double>(beams), width, dispersion, whiteCore),
        FieldVector::of(intensity, sweep, breath, angle),
        FieldVector::of(haze, dust, warmAccent, vignette),
    };
    // The shader reads the mode from the second lane of the first beam row.
    fp::appendHarmonicRows(block, harmonics, spectrumMode == SpectrumMode::separated ? 1 : 0);
    return block;
}

}  // namespace zorvik
