#pragma once

#include <cstdint>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "eventHorizon": a black hole seen nearly edge-on: shadow, photon ring, a tilted accretion disk
// brighter on its approaching side, two lensed arcs, a scattering haze and lensed stars.
struct EventHorizon : FieldStyleDefaults<EventHorizon> {
    static constexpr std::string_view name = "eventHorizon";
    static constexpr std::string_view formsFunction = "eventHorizonForms";

    struct Parameters {
        double radius = 0;
        double diskSpan = 0;
        double inclination = 0;
        double lensWidth = 0;
        double exposure = 0;
        double doppler = 0;
        double glow = 0;
        double stars = 0;
        double wobble = 0;
        double ringWidth = 0;
        double streamContrast = 0;
        double breath = 0;
        double skyGrain = 0;
        double centerU = 0;
        double centerV = 0;
        double tiltDegrees = 0;
        double turbulence = 0;
        std::int64_t streamCycles = 0;
        std::int64_t breathCycles = 0;
        std::int64_t wobbleCycles = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
