#pragma once

#include <map>
#include <optional>
#include <string>

namespace zorvik {

// Which apply request is the latest for each target (a display key, or "all" for every display),
// so that a download finishing late applies its theme only when nobody asked for something else
// meanwhile. Main thread only.
struct ThemeApplyIntent {
    std::map<std::string, std::string> requests;  // target key -> random token

    // A display's request drops the "all" request; a request for every display drops them all.
    std::string beginApply(const std::optional<std::string>& displayKey);
    bool isCurrentApply(const std::string& token, const std::optional<std::string>& displayKey) const;
    // Every outstanding request becomes stale.
    void reset() { requests.clear(); }
};

}  // namespace zorvik
