#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zorvik {

// The classes under which per-tick layer writes are counted; the raw value indexes the counters
// and the case name is what reports and the "hiddenClasses" switch use.
enum class V2LayerClass {
    sprite = 0,
    drifter = 1,
    particle = 2,
    firefly = 3,
    twinkle = 4,
    meteor = 5,
    flipbook = 6,
    ring = 7,
    steam = 8,
    smoke = 9,
    rain = 10,
    swimmer = 11,
    blink = 12,
    bird = 13,
    light = 14,
    leaf = 15,
};

namespace v2_layer_class {

inline constexpr int count = 16;

inline constexpr std::array<V2LayerClass, count> allCases{
    V2LayerClass::sprite,  V2LayerClass::drifter, V2LayerClass::particle, V2LayerClass::firefly,
    V2LayerClass::twinkle, V2LayerClass::meteor,  V2LayerClass::flipbook, V2LayerClass::ring,
    V2LayerClass::steam,   V2LayerClass::smoke,   V2LayerClass::rain,     V2LayerClass::swimmer,
    V2LayerClass::blink,   V2LayerClass::bird,    V2LayerClass::light,    V2LayerClass::leaf,
};

inline constexpr std::array<std::string_view, count> names{
    "sprite", "drifter", "particle", "firefly", "twinkle", "meteor", "flipbook", "ring",
    "steam",  "smoke",   "rain",     "swimmer", "blink",   "bird",   "light",   "leaf",
};

inline constexpr int rawValue(V2LayerClass layerClass) { return static_cast<int>(layerClass); }

inline constexpr std::string_view name(V2LayerClass layerClass) { return names[rawValue(layerClass)]; }

inline constexpr std::optional<V2LayerClass> fromRawValue(int raw) {
    if (raw < 0 || raw >= count) return std::nullopt;
    return allCases[raw];
}

inline constexpr std::optional<V2LayerClass> fromName(std::string_view text) {
    for (int i = 0; i < count; ++i)
        if (names[i] == text) return allCases[i];
    return std::nullopt;
}

}  // namespace v2_layer_class

}  // namespace zorvik
