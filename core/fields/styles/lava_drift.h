#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "lavaDrift": glowing glossy lava-lamp blobs that rise, settle, stretch and merge. Its own finish
// turns the grain into per-channel grain away from the lava's skin.
struct LavaDrift : FieldStyleDefaults<LavaDrift> {
    static constexpr std::string_view name = "lavaDrift";
    static constexpr std::string_view formsFunction = "lavaDriftForms";
    static constexpr std::string_view finishFunction = "lavaDriftFinish";

    struct Parameters {
        std::int64_t blobs = 0;
        double radius = 0;
        double rise = 0;
        double drift = 0;
        double stretch = 0;
        double softness = 0;
        double heat = 0;
        double depth = 0;
        double sheen = 0;
        std::array<float, 3> highlight{};     // encoded RGB of reflections and rim
        std::vector<std::int64_t> harmonics;  // one per blob

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
