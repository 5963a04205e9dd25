#pragma once

// The GPU zones as the layer tree sees them: the record of one zone with the fields the tree
// reads and writes, its water rings, and the field pass whose specification the tree consults.
// The zone's rendering (cadence, surface pools, passes) belongs to this folder and grows here;
// the tree never draws a zone itself, it only places the zone's layer and sets these fields.
// Main thread only, like the layers.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/geometry.h"
#include "core/fields/v2_field_spec.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer.h"

namespace zorvik {

// The GPU pass of one field zone. Zones with the same field share one pass.
class V2FieldPass {
public:
    explicit V2FieldPass(V2FieldSpec spec) : spec(std::move(spec)) {}
    V2FieldSpec spec;
};

class V2Zone {
public:
    // An expanding, flattened ring the water shader draws; lengths in backing pixels.
    struct Ring {
        Point center;
        double radius = 0;
        double flatten = 0.3;
        double width = 0;
        double alpha = 0.1;
        double duration = 0;  // seconds
        double offset = 0;    // seconds
        std::array<double, 4> color{};  // red, green, blue, alpha in 0...1
        friend bool operator==(const Ring&, const Ring&) = default;
    };

    // The most rings one zone draws; the tree moves no ring into a zone already this full.
    static constexpr std::size_t maxRings = 80;

    std::string id;
    std::string mode;  // "water", "sway", "drift", "breath", "field", "firefly", "swimmer", "rain"
    LayerRef layer;    // shows the zone's published frames; the tree places and names it
    std::shared_ptr<V2FieldPass> fieldPass;              // set for mode "field" only
    std::function<double(double)> lightGain;             // scene time -> gain, set on local light
    std::function<void()> onFirstFieldPublication;       // run once at the first field frame
    std::vector<Ring> rings;
    bool frozenFrame = false;             // while showing its poster time, never due
    std::optional<double> publishedTime;  // render time of the contents on the layer
    std::int64_t generation = 0;          // raised to make frames in flight obsolete
    ColorSpace colorSpace = ColorSpace::sRGB();  // of the zone's surfaces

    // A zone shows its poster when its layer holds the render of the field's poster time.
    bool showsPoster() const {
        return fieldPass && publishedTime && *publishedTime == fieldPass->spec.posterTime && layer &&
               !layer->contents().empty();
    }
};

using V2ZoneRef = std::shared_ptr<V2Zone>;

}  // namespace zorvik
