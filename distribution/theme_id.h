#pragma once

#include <string_view>

namespace zorvik {

namespace ThemeDefaults {
// The theme shown when the user has chosen none.
inline constexpr std::string_view defaultThemeID = "living_seaside_daisies_v2";
}  // namespace ThemeDefaults

// At most 100 characters matching ^[a-z0-9][a-z0-9_-]*$. Identifiers become folder and file
// names, so nothing else (no dots, slashes or upper case) is ever accepted.
bool isValidThemeID(std::string_view id);

// A SHA-256 digest as the catalog, archives and the library write it: ^[a-f0-9]{64}$.
bool isSha256Text(std::string_view text);

}  // namespace zorvik
