#include "app/theme_source.h"

#include "core/base/resources.h"
#include "distribution/theme_id.h"

namespace zorvik {

std::optional<std::filesystem::path> BundledThemeSource::packageURL(const std::string& themeID) const {
    // The identifier becomes part of a path: only valid identifiers may name a folder.
    if (!isValidThemeID(themeID)) return std::nullopt;
    const auto resources = resourceFolder();
    if (!resources) return std::nullopt;
    const auto package = *resources / "Themes" / (themeID + ".zvdesktop");
    std::error_code error;
    if (!std::filesystem::is_directory(package, error)) return std::nullopt;
    return package;
}

}  // namespace zorvik
