#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "nebulaDrift": layers of glowing turbulent gas drifting on slow circles, crossed by dust lanes,
// under three populations of twinkling stars.
struct NebulaDrift : FieldStyleDefaults<NebulaDrift> {
    static constexpr std::string_view name = "nebulaDrift";
    static constexpr std::string_view formsFunction = "nebulaDriftForms";

    struct Parameters {
        std::int64_t layers = 0;
        double cloudScale = 0;
        double density = 0;
        double drift = 0;
        double morph = 0;
        double dust = 0;
        double exposure = 0;
        double stars = 0;
        double twinkle = 0;
        double tilt = 0;
        std::vector<std::int64_t> harmonics;  // one per gas layer

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
