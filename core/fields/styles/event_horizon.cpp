#include "core/fields/styles/event_horizon.h"

#include <numbers>

#include "core/fields/styles/style_parsing.h"

namespace zorvik {

namespace fp = field_parameters;

EventHorizon::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name, {"radius",         "diskSpan", "inclination", "lensWidth",    "exposure",
                               "doppler",        "glow",     "stars",       "wobble",       "ringWidth",
                               "streamContrast", "breath",   "skyGrain",    "streamCycles", "breathCycles",
                               "wobbleCycles",   "centerU",  "centerV",     "tiltDegrees",  "turbulence"});
    radius = fp::number(node, "radius", 0.15, 0.1, 0.23);
    diskSpan = fp::number(node, "diskSpan", 0.94, 0.7, 1.05);
    inclination = fp::number(node, "inclination", 0.24, 0.14, 0.32);
    lensWidth = fp::number(node, "lensWidth", 0.044, 0.024, 0.08);
    exposure = fp::number(node, "exposure", 2.1, 0.5, 3);
    doppler = fp::number(node, "doppler", 0.68, 0, 0.8);
    glow = fp::number(node, "glow", 1.05, 0, 1.5);
    stars = fp::number(node, "stars", 0.4, 0, 1);
    wobble = fp::number(node, "wobble", 0.006, 0, 0.012);
    ringWidth = fp::number(node, "ringWidth", 0.0018, 0.001, 0.004);
    streamContrast = fp::number(node, "streamContrast", 1.0, 0, 1);
    breath = fp::number(node, "breath", 0.24, 0, 0.35);
    skyGrain = fp::number(node, "skyGrain", 0.024, 0, 0.025);
    streamCycles = fp::whole(node, "streamCycles", 2, 1, 4);
    breathCycles = fp::whole(node, "breathCycles", 3, 1, 4);
    wobbleCycles = fp::whole(node, "wobbleCycles", 2, 1, 3);
    centerU = fp::number(node, "centerU", 0.55, 0.4, 0.6);
    centerV = fp::number(node, "centerV", 0.52, 0.4, 0.6);
    tiltDegrees = fp::number(node, "tiltDegrees", -7, -15, 15);
    turbulence = fp::number(node, "turbulence", 0.85, 0, 1);
}

UniformBlock EventHorizon::Parameters::packed() const {
    const double tilt = tiltDegrees * std::numbers::pi / 180;  // in double, narrowed once
    return {
        FieldVector::of(radius, diskSpan, inclination, lensWidth),
        FieldVector::of(exposure, doppler, glow, stars),
        FieldVector::of(wobble, ringWidth, streamContrast, breath),
        FieldVector::of(static_cast<double>(streamCycles), static_cast<double>(breathCycles),
                        static_cast<double>(wobbleCycles), skyGrain),
        FieldVector::of(centerU, centerV, tilt, turbulence),
    };
}

}  // namespace zorvik
