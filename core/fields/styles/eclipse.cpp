#include "core/fields/styles/eclipse.h"

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

Eclipse::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"centerX", "centerY", "radius", "coronaWidth", "halo", "intensity", "arcContrast", "breath",
                   "streamers", "fringe", "stars", "nebulosity", "bead", "fringeBias", "rotationCycles", "breathCycles",
                   "streamerCycles", "beadCycles"});
    centerX = fp::number(node, "centerX", 0.62, 0.25, 0.75);
    centerY = fp::number(node, "centerY", 0.42, 0.3, 0.85);
    radius = fp::number(node, "radius", 0.31, 0.24, 0.6);
    coronaWidth = fp::number(node, "coronaWidth", 0.024, 0.012, 0.06);
    halo = fp::number(node, "halo", 0.46, 0.18, 0.6);
    intensity = fp::number(node, "intensity", 1.15, 0, 1.5);
    arcContrast = fp::number(node, "arcContrast", 0.55, 0, 1);
    breath = fp::number(node, "breath", 0.32, 0, 0.4);
    streamers = fp::number(node, "streamers", 0.9, 0, 1);
    fringe = fp::number(node, "fringe", 0.3, 0, 0.5);
    stars = fp::number(node, "stars", 0.4, 0, 1);
    nebulosity = fp::number(node, "nebulosity", 0.35, 0, 1);
    bead = fp::number(node, "bead", 0.85, 0, 1);
    fringeBias = fp::number(node, "fringeBias", 1.0, -1, 1);
    rotationCycles = fp::whole(node, "rotationCycles", 1, 1, 4);
    breathCycles = fp::whole(node, "breathCycles", 4, 1, 6);
    streamerCycles = fp::whole(node, "streamerCycles", 2, 1, 4);
    beadCycles = fp::whole(node, "beadCycles", 3, 3, 6);
}

UniformBlock Eclipse::Parameters::packed() const {
    return {
        FieldVector::of(centerX, centerY, radius, coronaWidth),
        FieldVector::of(halo, intensity, arcContrast, breath),
        FieldVector::of(streamers, fringe, stars, static_cast<double>(rotationCycles)),
        FieldVector::of(static_cast<double>(breathCycles), static_cast<double>(streamerCycles)),
        FieldVector::of(nebulosity, bead, fringeBias, static_cast<double>(beadCycles)),
    };
}

}  // namespace zorvik
