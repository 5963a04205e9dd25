#pragma once

// The few choices playback reads, held in memory for this launch. The settings store that keeps
// them between launches replaces this record; its field names are the ones used here.

#include <map>
#include <optional>
#include <string>

#include "core/layertree/v2_tuning.h"

namespace zorvik {

struct ControllerSettings {
    std::optional<std::string> theme;                  // the saved theme
    bool sameThemeOnAllDisplays = true;
    std::map<std::string, std::string> themeByDisplay;  // display key -> theme
    V2Tuning tuning;
};

}  // namespace zorvik
