#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "distribution/url.h"

namespace zorvik {

// Reads one JSON object as a record: strict on presence and type, lenient on extra keys. A
// missing required key, a null in a required field or a value of the wrong type throws
// JSONDecodeError naming the field's path, so a decode never yields a half-filled record.
// The bytes of a document as the text the JSON reader takes.
inline std::string_view bytesAsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class JSONRecord {
public:
    // `path` names the object in error details ("themes[3].archive"); empty for the document.
    JSONRecord(const nlohmann::json& value, std::string path = {});

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    // Only integer tokens within 64 signed bits: 2.0, 1e3 and 2^63 are refused.
    std::int64_t integer(std::string_view key) const;
    // Any JSON number, integer tokens included.
    double number(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    // A string that parses as a URL or relative reference.
    Url url(std::string_view key) const;
    // A string in strict standard base64.
    Bytes base64(std::string_view key) const;
    // An object whose every value is a string.
    std::map<std::string, std::string> stringMap(std::string_view key) const;

    // A nested record or an array of records, each decoded by `decode(value, path)`.
    template <typename Decode>
    auto record(std::string_view key, Decode decode) const {
        return decode(required(key), childPath(key));
    }
    template <typename Decode>
    auto optionalRecord(std::string_view key, Decode decode) const
        -> std::optional<decltype(decode(std::declval<const nlohmann::json&>(), std::string{}))> {
        const auto* value = optional(key);
        if (!value) return std::nullopt;
        return decode(*value, childPath(key));
    }
    template <typename Decode>
    auto array(std::string_view key, Decode decode) const {
        const auto& value = required(key);
        if (!value.is_array()) fail(key, "expected an array");
        std::vector<decltype(decode(value, std::string{}))> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(decode(value[i], childPath(key) + "[" + std::to_string(i) + "]"));
        return out;
    }

private:
    const nlohmann::json& required(std::string_view key) const;
    // Nothing when the key is absent or null.
    const nlohmann::json* optional(std::string_view key) const;
    std::string childPath(std::string_view key) const;
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

    const nlohmann::json& object_;
    std::string path_;
};

}  // namespace zorvik
