#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace zorvik {

// Malformed JSON, a duplicate object key, nesting deeper than kMaxJSONDepth, or a number outside
// the double range. what() is the text a user sees; detail() says what the parser found.
class JSONDecodeError : public Error {
public:
    explicit JSONDecodeError(std::string detail);
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

// Deeper documents are refused so that reading one can never exhaust the stack.
inline constexpr int kMaxJSONDepth = 128;

// Parses standard UTF-8 JSON strictly: duplicate keys and excessive nesting are errors rather
// than silently keeping one value or recursing without bound.
nlohmann::json parseJSONStrict(std::string_view text);

}  // namespace zorvik
