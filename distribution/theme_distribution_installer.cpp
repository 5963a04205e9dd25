/*
 * Adapts the distribution service to the installer interface by forwarding catalog lookups, the
 * app version and removals unchanged. An install of a theme absent from the catalog while a
 * refresh runs is held here in arrival order. It is handed to the service once a change is
 * published with no refresh running.
 */
#include "distribution/theme_distribution_installer.h"

#include <utility>

namespace zorvik {

std::optional<CatalogTheme> ThemeDistributionInstaller::catalogTheme(std::string_view id) const {
    return distribution_->catalogTheme(id);
}

std::string ThemeDistributionInstaller::appShortVersion() const { return distribution_->appShortVersion(); }

void ThemeDistributionInstaller::install(const std::string& id, bool update,
                                         Completion<std::filesystem::path> completion) {
    if (distribution_->catalogTheme(id) || !distribution_->refreshing())
        return distribution_->install(id, update, std::move(completion));
    // Only the first waiter subscribes; the one token serves every later waiter until
    // refreshPublished() drops it.
    if (waiting_.empty()) watch_ = distribution_->observeChanges([this] { refreshPublished(); });
    waiting_.push_back({id, update, std::move(completion)});
}

void ThemeDistributionInstaller::refreshPublished() {
    if (distribution_->refreshing()) return;
    watch_.reset();
    // std::exchange empties waiting_ first, so an install made from a completion goes straight to
    // the service or starts a fresh wait.
    for (auto& waiting : std::exchange(waiting_, {}))
        distribution_->install(waiting.id, waiting.update, std::move(waiting.completion));
}

void ThemeDistributionInstaller::remove(const std::string& id, std::function<void(std::exception_ptr)> completion) {
    distribution_->remove(id, std::move(completion));
}

}  // namespace zorvik
