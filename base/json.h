#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorvik {

// Malformed JSON, a raw NUL byte, a duplicate object key, nesting deeper than kMaxJSONDepth, or a
// number outside the double range. what() is the text a user sees; detail() says what the parser
// found and where. The detail quotes outside text, so it is shown as displayText shows it:
// escaped, and cut at kMaxJSONDetailCharacters.
class JSONDecodeError : public Error {
public:
    explicit JSONDecodeError(std::string detail);
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

inline constexpr std::size_t kMaxJSONDetailCharacters = 256;
inline constexpr std::size_t kMaxQuotedDetailCharacters = 64;

// `text` in double quotes for an error detail, as displayText shows it with a cap of
// kMaxQuotedDetailCharacters.
std::string quotedForDetail(std::string_view text);

// Throws JSONDecodeError when the text holds a raw NUL byte. The parser takes NUL for the end of
// its input, so without this a document followed by NUL and garbage would read as valid.
void refuseNULBytes(std::string_view text);

// Deeper documents are refused so that reading one can never exhaust the stack.
inline constexpr int kMaxJSONDepth = 128;

// Parses standard UTF-8 JSON strictly: duplicate keys and excessive nesting are errors rather
// than silently keeping one value or recursing without bound.
nlohmann::json parseJSONStrict(std::string_view text);

}  // namespace zorvik
