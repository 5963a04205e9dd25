#pragma once

#include <cstdint>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "contourFlow": evenly spaced contour lines over a fixed terrain of hills and a valley, carried
// by a breathing invertible warp and lit by a travelling light.
struct ContourFlow : FieldStyleDefaults<ContourFlow> {
    static constexpr std::string_view name = "contourFlow";
    static constexpr std::string_view formsFunction = "contourFlowForms";

    struct Parameters {
        std::int64_t levels = 0;
        double lineHalfWidth = 0;
        double lineStrength = 0;
        double exposure = 0;
        double drift = 0;
        double morph = 0;
        double glow = 0;
        double lightContrast = 0;
        double tilt = 0;
        double vignette = 0;
        std::int64_t terrainCycles = 0;
        std::int64_t lightCycles = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
