#pragma once

#include <optional>

#include "core/fields/v2_field_enums.h"

namespace zorvik {

// The diagnostics switches that change a field zone's effective settings; unset: the field description's own.
struct V2FieldOverrides {
    std::optional<double> rate;   // "fieldRate"
    std::optional<double> scale;  // "fieldScale"
    std::optional<V2FieldColor> color;  // "fieldColor"
    V2FieldFinish finish = V2FieldFinish::native;  // "fieldFinish"
};

}  // namespace zorvik
