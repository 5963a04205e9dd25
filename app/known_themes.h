#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorvik {

// (theme identifier, title) pairs the settings window's theme pickers know by name. The first
// entry is what a picker shows when no theme is saved or selected.
const std::vector<std::pair<std::string, std::string>>& knownThemes();

}  // namespace zorvik
