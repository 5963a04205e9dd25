#pragma once

#include <cstdint>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "eclipse": a total solar eclipse: a black disk ringed by a corona, streamers and plumes, limb
// fringes, a travelling bead, faint dust and sparse stars.
struct Eclipse : FieldStyleDefaults<Eclipse> {
    static constexpr std::string_view name = "eclipse";
    static constexpr std::string_view formsFunction = "eclipseForms";

    struct Parameters {
        double centerX = 0;
        double centerY = 0;
        double radius = 0;
        double coronaWidth = 0;
        double halo = 0;
        double intensity = 0;
        double arcContrast = 0;
        double breath = 0;
        double streamers = 0;
        double fringe = 0;
        double stars = 0;
        double nebulosity = 0;
        double bead = 0;
        double fringeBias = 0;
        std::int64_t rotationCycles = 0;
        std::int64_t breathCycles = 0;
        std::int64_t streamerCycles = 0;
        std::int64_t beadCycles = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
