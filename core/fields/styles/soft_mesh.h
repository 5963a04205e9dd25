#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "softMesh": four or five large soft turning glows side by side, each tinted from its own place
// in the palette and ringed by a faint rim.
struct SoftMesh : FieldStyleDefaults<SoftMesh> {
    static constexpr std::string_view name = "softMesh";
    static constexpr std::string_view formsFunction = "softMeshForms";

    struct Parameters {
        std::int64_t forms = 0;
        double softness = 0;
        double drift = 0;
        double rim = 0;
        std::vector<std::int64_t> harmonics;  // one per form

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
