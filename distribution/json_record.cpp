#include "distribution/json_record.h"

#include <limits>

#include "base/base64.h"
#include "base/json.h"

namespace zorvik {

namespace {

std::optional<std::int64_t> integerToken(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    // The parser gives non-negative integer tokens the unsigned type and anything with a
    // fraction or exponent the float type, whatever its value.
    if (value.type() == Type::number_integer) return value.get<std::int64_t>();
    if (value.type() == Type::number_unsigned) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsignedValue);
    }
    return std::nullopt;
}

}  // namespace

JSONRecord::JSONRecord(const nlohmann::json& value, std::string path) : object_(value), path_(std::move(path)) {
    if (!object_.is_object()) throw JSONDecodeError((path_.empty() ? "document" : path_) + ": expected an object");
}

std::string JSONRecord::childPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

void JSONRecord::fail(std::string_view key, std::string_view problem) const {
    throw JSONDecodeError(childPath(key) + ": " + std::string(problem));
}

const nlohmann::json* JSONRecord::optional(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
}

const nlohmann::json& JSONRecord::required(std::string_view key) const {
    const auto* value = optional(key);
    if (!value) fail(key, "missing or null");
    return *value;
}

std::string JSONRecord::string(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_string()) fail(key, "expected a string");
    return value.get<std::string>();
}

std::optional<std::string> JSONRecord::optionalString(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return string(key);
}

std::int64_t JSONRecord::integer(std::string_view key) const {
    const auto value = integerToken(required(key));
    if (!value) fail(key, "expected an integer within 64 signed bits");
    return *value;
}

double JSONRecord::number(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_number()) fail(key, "expected a number");
    return value.get<double>();
}

std::optional<double> JSONRecord::optionalNumber(std::string_view key) const {
    if (!optional(key)) return std::nullopt;
    return number(key);
}

std::optional<bool> JSONRecord::optionalBoolean(std::string_view key) const {
    const auto* value = optional(key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) fail(key, "expected a boolean");
    return value->get<bool>();
}

Url JSONRecord::url(std::string_view key) const {
    auto parsed = Url::parse(string(key));
    if (!parsed) fail(key, "expected a URL");
    return std::move(*parsed);
}

Bytes JSONRecord::base64(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_string()) fail(key, "expected a base64 string");
    auto decoded = base64DecodeStrict(value.get_ref<const std::string&>());
    if (!decoded) fail(key, "expected a base64 string");
    return std::move(*decoded);
}

std::map<std::string, std::string> JSONRecord::stringMap(std::string_view key) const {
    const auto& value = required(key);
    if (!value.is_object()) fail(key, "expected an object of strings");
    std::map<std::string, std::string> out;
    for (const auto& [entryKey, entry] : value.items()) {
        if (!entry.is_string()) fail(key, "expected an object of strings");
        out.emplace(entryKey, entry.get<std::string>());
    }
    return out;
}

}  // namespace zorvik
