#pragma once

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/layertree/v2_layer_class.h"

namespace zorvik {

// Process-wide counts of guarded layer writes per layer class, kept while the "counting"
// switch is on. Fixed arrays indexed by the class's raw value: no lookup on the write path.
// Main thread only.
struct V2WriteCounters {
    using Counts = std::array<std::int64_t, v2_layer_class::count>;

    static const Counts& calls();
    static const Counts& changes();
    static std::int64_t pathChanges();
    static std::int64_t contentsChanges();

    // One guarded call of a class, and whether it changed the value.
    static void recordCall(V2LayerClass layerClass, bool changed);
    static void recordPathChange();
    static void recordContentsChange();

    // {"classes": {name: {"calls", "changes"}} for classes with calls, "pathChanges",
    // "contentsChanges", "counting"}.
    static nlohmann::ordered_json report();
    static void reset();
};

}  // namespace zorvik
