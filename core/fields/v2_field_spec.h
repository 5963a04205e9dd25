#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "core/fields/field_vector.h"
#include "core/fields/v2_field_enums.h"
#include "core/fields/v2_field_style.h"
#include "core/json/scene_node.h"

namespace zorvik {

// A field zone's manifest entry, read strictly: either complete and valid or not made at all.
struct V2FieldSpec {
    using StyleLookup = std::function<const V2FieldStyle&(std::string_view name)>;

    const V2FieldStyle* style = nullptr;  // one of the registry's styles
    std::int64_t version = 0;             // "styleVersion"
    std::uint32_t seed = 0;
    double period = 0;       // loop period, seconds
    double fps = 0;          // 8, 12 or 24
    double renderScale = 0;  // 1, 0.5 or 0.25 of the zone
    double posterTime = 0;   // scene time of the still poster
    V2FieldColor color = V2FieldColor::srgb;
    V2FieldComposite composite = V2FieldComposite::opaque;
    Rect region;                       // normalised viewport units
    std::optional<std::string> mask;   // asset key; present exactly when not opaque
    std::vector<FieldVector> palette;  // 2 to 8 encoded colours (r, g, b, 0)
    FieldVector ground;                // encoded (r, g, b, 0)
    double grain = 0;                  // amplitude, fraction of the encoded range
    std::uint32_t grainSeed = 0;
    UniformBlock parameters;  // the style's packed block, 1 to 32 vectors
    std::string key;          // canonical text of the whole entry

    // Parses one zone entry whose "mode" is "field" for a scene of `scenePeriod` seconds; throws
    // ManifestV2Error naming the first offending member.
    V2FieldSpec(const SceneNode& node, double scenePeriod);
    // The same with the style lookup supplied (the registry's by default).
    V2FieldSpec(const SceneNode& node, double scenePeriod, const StyleLookup& styleLookup);

    bool isOpaque() const { return composite == V2FieldComposite::opaque; }

    // One authored colour: an array of three numbers in [0, 1] as (r, g, b, 0); failures carry `field`.
    static FieldVector encodedRGB(const SceneNode& node, const std::string& field);
};

}  // namespace zorvik
