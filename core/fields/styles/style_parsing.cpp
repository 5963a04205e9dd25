#include "core/fields/styles/style_parsing.h"

#include <algorithm>
#include <iterator>

#include "core/json/v2_validation.h"

namespace zorvik::field_parameters {

namespace {

const char* const kNumeric = "invalid numeric value";

std::string path(std::string_view style, std::string_view key) {
    std::string out(style);
    out += '.';
    out += key;
    return out;
}

}  // namespace

void checkKeys(const SceneNode& node, std::string_view style, const std::vector<std::string>& keys) {
    V2Validation::validateKeys(node, path(style, "parameters"), {}, keys);
}

double number(const SceneNode& node, const std::string& key, double defaultValue, double min, double max) {
    return V2Validation::number(node, key, defaultValue, false, false, min, max);
}

std::int64_t whole(const SceneNode& node, const std::string& key, std::int64_t defaultValue, double min, double max) {
    return static_cast<std::int64_t>(
        V2Validation::number(node, key, static_cast<double>(defaultValue), false, true, min, max));
}

std::vector<std::int64_t> harmonics(const SceneNode& node, std::string_view style, std::string_view item,
                                    std::int64_t count, double max, std::initializer_list<std::int64_t> defaults) {
    if (!node.hasKey("harmonics")) {
        // Every caller's count range stops at the length of its fixed list.
        return {defaults.begin(), defaults.begin() + std::min<std::int64_t>(count, std::ssize(defaults))};
    }
    const auto entries = V2Validation::array(node, "harmonics", true);
    const std::string field = path(style, "harmonics");
    V2Validation::require(std::ssize(entries) == count, field,
                          "one integer harmonic per " + std::string(item) + " required");
    std::vector<std::int64_t> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        V2Validation::require(V2Validation::isValidNumber(entry, true, 1, max), field, kNumeric);
        out.push_back(static_cast<std::int64_t>(entry.numberValue()));
    }
    return out;
}

std::array<float, 3> highlight(const SceneNode& node, std::string_view style, std::array<float, 3> defaultValue) {
    if (!node.hasKey("highlight")) return defaultValue;
    const auto entries = V2Validation::array(node, "highlight", true);
    V2Validation::require(entries.size() == 3, path(style, "highlight"), "three encoded RGB components required");
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        V2Validation::checkNumber(entries[i], "highlight", false, 0, 1);
        out[i] = static_cast<float>(entries[i].numberValue());
    }
    return out;
}

void appendHarmonicRows(UniformBlock& block, const std::vector<std::int64_t>& harmonics, double lane) {
    for (const auto h : harmonics) block.push_back(FieldVector::of(static_cast<double>(h), lane));
}

}  // namespace zorvik::field_parameters
