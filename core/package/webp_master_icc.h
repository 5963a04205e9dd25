#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/graphics/image.h"

namespace zorvik {

// The ICC profile embedded in a temporary master for its colour space: sRGB, or Display P3
// (P3 primaries, D65 white, the sRGB transfer curve). Other names get the sRGB profile.
const std::vector<std::uint8_t>& masterICCProfile(ColorSpace::Name name);

// The colour space name an embedded profile describes, by its description tag; nullopt for
// missing or unreadable profiles, `other` for a profile of another space.
std::optional<ColorSpace::Name> colorSpaceNameOfICCProfile(std::span<const std::uint8_t> profile);

}  // namespace zorvik
