#pragma once

#include <span>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// The twelve field styles in their fixed order, and the lookup by exact name.
struct V2FieldRegistry {
    static std::span<const V2FieldStyle> styles();
    // The style whose name equals `name` exactly (no trimming, no case folding); else throws
    // ManifestV2Error at "field.style" with "unknown style: <name>".
    static const V2FieldStyle& style(std::string_view name);
};

}  // namespace zorvik
