/*
 * Keeps one random token per target, so a newer beginApply for that target, or for an overlapping
 * one, makes older tokens fail isCurrentApply.
 */
#include "app/theme_apply_intent.h"

#include "base/uuid.h"

namespace zorvik {
namespace {
constexpr const char* kAllDisplays = "all";
}

std::string ThemeApplyIntent::beginApply(const std::optional<std::string>& displayKey) {
    std::string token = makeUUIDString();
    if (displayKey) {
        requests.erase(kAllDisplays);
        requests[*displayKey] = token;
    } else {
        requests.clear();
        requests[kAllDisplays] = token;
    }
    return token;
}

bool ThemeApplyIntent::isCurrentApply(const std::string& token, const std::optional<std::string>& displayKey) const {
    // With no display key the "all" entry is looked up, and that entry is gone once any single
    // display asks for a theme.
    const auto found = requests.find(displayKey ? *displayKey : kAllDisplays);
    return found != requests.end() && found->second == token;
}

}  // namespace zorvik
