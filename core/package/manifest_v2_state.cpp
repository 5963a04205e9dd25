#include "core/package/manifest_v2_state.h"

namespace zorvik {

bool isWellFormedIdentifier(std::string_view id) {
    auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (id.empty() || !lowerOrDigit(id.front())) return false;
    for (char c : id)
        if (!lowerOrDigit(c) && c != '_' && c != '-') return false;
    return true;
}

}  // namespace zorvik
