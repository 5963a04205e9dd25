#pragma once

// What the application's download-and-apply road needs of the distribution service: the catalog
// lookup, the application's version, install and remove. The service answers through
// ThemeDistributionInstaller (theme_distribution_installer.h); the road's own tests answer with a
// fake whose installs finish when the test says so.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/completion.h"
#include "distribution/catalog_records.h"

namespace zorvik {

class ThemeInstaller {
public:
    virtual ~ThemeInstaller() = default;
    virtual std::optional<CatalogTheme> catalogTheme(std::string_view id) const = 0;
    virtual std::string appShortVersion() const = 0;
    // Downloads, verifies and installs when needed; the completion runs on the main queue with the
    // package's location or the error.
    virtual void install(const std::string& id, bool update, Completion<std::filesystem::path> completion) = 0;
    // The completion runs on the main queue with the error, or null.
    virtual void remove(const std::string& id, std::function<void(std::exception_ptr)> completion) = 0;
};

}  // namespace zorvik
