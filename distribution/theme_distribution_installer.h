#pragma once

// The distribution service as the application's theme installer. Main thread, like the service.
// A link that launches the application arrives while the first catalog refresh is still on its
// way, when only the built-in or cached catalog is shown: an install of a theme missing there
// waits for that refresh to be published before the service decides.

#include <memory>
#include <vector>

#include "base/change_signal.h"
#include "distribution/theme_distribution.h"
#include "distribution/theme_installer.h"

namespace zorvik {

class ThemeDistributionInstaller : public ThemeInstaller {
public:
    explicit ThemeDistributionInstaller(std::shared_ptr<ThemeDistribution> distribution)
        : distribution_(std::move(distribution)) {}

    std::optional<CatalogTheme> catalogTheme(std::string_view id) const override;
    std::string appShortVersion() const override;
    void install(const std::string& id, bool update, Completion<std::filesystem::path> completion) override;
    void remove(const std::string& id, std::function<void(std::exception_ptr)> completion) override;

private:
    struct Waiting {
        std::string id;
        bool update = false;
        Completion<std::filesystem::path> completion;
    };
    void refreshPublished();

    std::shared_ptr<ThemeDistribution> distribution_;
    std::vector<Waiting> waiting_;  // in arrival order
    ChangeSignal::Token watch_;     // while something waits
};

}  // namespace zorvik
