#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zorvik {

// One built-in theme entry as the engine describes it to its hosts. Its JSON keys are the field
// names; "livingPackageUrl" is written only when present.
struct Theme {
    std::string id;
    std::string title;
    std::string category;
    std::string imageUrl;  // URL text
    std::string thumbUrl;  // URL text
    bool enabled = false;
    std::int64_t sortOrder = 0;
    std::string defaultEffectId;
    std::optional<std::string> livingPackageUrl;

    friend bool operator==(const Theme&, const Theme&) = default;

    // JSONDecodeError when a required key is missing or a value has the wrong type; other keys
    // are ignored.
    static Theme fromJSON(const nlohmann::json& object);
    nlohmann::json toJSON() const;

    // "Nature" or "Cozy" for the built-in identifiers (compared exactly), "Fantasy" otherwise.
    // Named apart from the `category` field it would otherwise clash with.
    static std::string categoryForId(const std::string& id);
    // "<id>.webp" in the resources folder, none when there is no such file.
    std::optional<std::filesystem::path> resourceImageURL() const;
    std::optional<std::filesystem::path> resourceImageURL(const std::filesystem::path& resources) const;
};

}  // namespace zorvik

template <>
struct std::hash<zorvik::Theme> {
    std::size_t operator()(const zorvik::Theme& theme) const noexcept;
};
