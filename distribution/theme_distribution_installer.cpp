#include "distribution/theme_distribution_installer.h"

namespace zorvik {

std::optional<CatalogTheme> ThemeDistributionInstaller::catalogTheme(std::string_view id) const {
    return distribution_->catalogTheme(id);
}

std::string ThemeDistributionInstaller::appShortVersion() const { return distribution_->appShortVersion(); }

void ThemeDistributionInstaller::install(const std::string& id, bool update,
                                         Completion<std::filesystem::path> completion) {
    distribution_->install(id, update, std::move(completion));
}

void ThemeDistributionInstaller::remove(const std::string& id, std::function<void(std::exception_ptr)> completion) {
    distribution_->remove(id, std::move(completion));
}

}  // namespace zorvik
