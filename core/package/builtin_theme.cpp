#include "core/package/builtin_theme.h"

#include <array>
#include <string_view>
#include <system_error>

#include "base/json.h"
#include "base/resources.h"

namespace zorvik {
namespace {

template <typename T>
T required(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw JSONDecodeError(std::string("missing key \"") + key + "\"");
    const bool fits = [&] {
        if constexpr (std::is_same_v<T, bool>)
            return found->is_boolean();
        else if constexpr (std::is_same_v<T, std::int64_t>)
            return found->is_number_integer();
        else
            return found->is_string();
    }();
    if (!fits) throw JSONDecodeError(std::string("wrong type for key \"") + key + "\"");
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if (found->is_number_unsigned() && found->template get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw JSONDecodeError(std::string("out of range for key \"") + key + "\"");
    }
    return found->template get<T>();
}

struct CategoryEntry {
    std::string_view id;
    std::string_view category;
};

// The built-in theme identifiers and their gallery categories.
constexpr std::array<CategoryEntry, 15> kCategories{{
    {"living_seaside_daisies_v2", "Nature"},
    {"living_jungle_pond_v2", "Nature"},
    {"living_firefly_lake_v2", "Nature"},
    {"living_alpine_meadow_v2", "Nature"},
    {"living_misty_forest_v2", "Nature"},
    {"living_coral_lagoon_v2", "Nature"},
    {"living_autumn_river_v2", "Nature"},
    {"living_desert_dunes_v2", "Nature"},
    {"living_blossom_peek_v2", "Cozy"},
    {"living_rainy_window_v2", "Cozy"},
    {"living_reading_nook_v2", "Cozy"},
    {"living_candle_cabin_v2", "Cozy"},
    {"living_sleeping_cat_v2", "Cozy"},
    {"living_tea_steam_v2", "Cozy"},
    {"living_snowy_hearth_v2", "Cozy"},
}};

}  // namespace

Theme Theme::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw JSONDecodeError("expected an object");
    Theme theme;
    theme.id = required<std::string>(object, "id");
    theme.title = required<std::string>(object, "title");
    theme.category = required<std::string>(object, "category");
    theme.imageUrl = required<std::string>(object, "imageUrl");
    theme.thumbUrl = required<std::string>(object, "thumbUrl");
    theme.enabled = required<bool>(object, "enabled");
    theme.sortOrder = required<std::int64_t>(object, "sortOrder");
    theme.defaultEffectId = required<std::string>(object, "defaultEffectId");
    if (const auto found = object.find("livingPackageUrl"); found != object.end() && !found->is_null()) {
        if (!found->is_string()) throw JSONDecodeError("wrong type for key \"livingPackageUrl\"");
        theme.livingPackageUrl = found->get<std::string>();
    }
    return theme;
}

nlohmann::json Theme::toJSON() const {
    nlohmann::json object = {{"id", id},
                             {"title", title},
                             {"category", category},
                             {"imageUrl", imageUrl},
                             {"thumbUrl", thumbUrl},
                             {"enabled", enabled},
                             {"sortOrder", sortOrder},
                             {"defaultEffectId", defaultEffectId}};
    if (livingPackageUrl) object["livingPackageUrl"] = *livingPackageUrl;
    return object;
}

std::string Theme::categoryForId(const std::string& id) {
    for (const auto& entry : kCategories) {
        if (entry.id == id) return std::string(entry.category);
    }
    return "Fantasy";
}

std::optional<std::filesystem::path> Theme::resourceImageURL(const std::filesystem::path& resources) const {
    const auto candidate = resources / (id + ".webp");
    std::error_code error;
    if (id.empty() || !std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
    return candidate;
}

std::optional<std::filesystem::path> Theme::resourceImageURL() const {
    const auto resources = resourceFolder();
    if (!resources) return std::nullopt;
    return resourceImageURL(*resources);
}

}  // namespace zorvik

std::size_t std::hash<zorvik::Theme>::operator()(const zorvik::Theme& theme) const noexcept {
    // Every field in declaration order; the optional one with a presence marker before its text.
    std::size_t seed = 0;
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    combine(text(theme.id));
    combine(text(theme.title));
    combine(text(theme.category));
    combine(text(theme.imageUrl));
    combine(text(theme.thumbUrl));
    combine(std::hash<bool>()(theme.enabled));
    combine(std::hash<std::int64_t>()(theme.sortOrder));
    combine(text(theme.defaultEffectId));
    combine(std::hash<bool>()(theme.livingPackageUrl.has_value()));
    if (theme.livingPackageUrl) combine(text(*theme.livingPackageUrl));
    return seed;
}
