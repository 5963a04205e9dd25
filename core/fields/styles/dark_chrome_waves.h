#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "darkChromeWaves": three to five dark polished sheets folding across the frame, each with a
// contact shadow at its lip and a broad softbox reflection; they never swap depth order.
struct DarkChromeWaves : FieldStyleDefaults<DarkChromeWaves> {
    static constexpr std::string_view name = "darkChromeWaves";
    static constexpr std::string_view formsFunction = "darkChromeWavesForms";

    struct Parameters {
        std::int64_t sheets = 0;
        double foldWidth = 0;
        double wave = 0;
        double drift = 0;
        double tilt = 0;
        double roughness = 0;
        double reflectionTravel = 0;
        double exposure = 0;
        double coolLight = 0;
        double warmLight = 0;
        std::vector<std::int64_t> harmonics;  // one per sheet

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
