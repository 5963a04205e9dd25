#pragma once

// The distribution service as the application's theme installer. Main thread, like the service.

#include <memory>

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
    std::shared_ptr<ThemeDistribution> distribution_;
};

}  // namespace zorvik
