#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "pastelMesh": broad soft colour bodies on a light ground that orbit, breathe, turn and bend,
// laid over one another in a fixed order.
struct PastelMesh : FieldStyleDefaults<PastelMesh> {
    static constexpr std::string_view name = "pastelMesh";
    static constexpr std::string_view formsFunction = "pastelMeshForms";

    struct Parameters {
        std::int64_t forms = 0;
        double radius = 0;
        double opacity = 0;
        double drift = 0;
        double morph = 0;
        double colorSlide = 0;
        double depth = 0;
        double vignette = 0;
        std::vector<std::int64_t> harmonics;  // one per form

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
