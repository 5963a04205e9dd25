/*
 * Answers the controller's package and disabled questions by forwarding to the shared distribution
 * service; built-in themes come from its static bundled-package lookup.
 */
#include "app/theme_source.h"

#include "distribution/theme_distribution.h"

namespace zorvik {

std::optional<std::filesystem::path> DistributionThemeSource::packageURL(const std::string& themeID) const {
    return distribution_->packageURL(themeID);
}

bool DistributionThemeSource::isDisabled(const std::string& themeID) const {
    const auto entry = distribution_->catalogTheme(themeID);
    // A theme with no catalog entry counts as enabled; only an entry that reports itself disabled
    // blocks it.
    return entry && entry->isDisabled();
}

void DistributionThemeSource::refreshIfDue() { distribution_->refreshIfDue(); }

std::optional<std::filesystem::path> BundledThemeSource::packageURL(const std::string& themeID) const {
    return ThemeDistribution::bundledPackageURL(themeID);
}

}  // namespace zorvik
