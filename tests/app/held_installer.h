#pragma once

// A theme installer for tests whose installs finish when the test says.

#include <filesystem>
#include <string>
#include <vector>

#include "distribution/theme_installer.h"

namespace zorvik::test {

// Installs finish when the test calls finish(); a finished install leaves no package (the
// themes the tests apply are on disk already, or stay a download in flight).
class HeldInstaller : public ThemeInstaller {
public:
    struct Install {
        std::string id;
        Completion<std::filesystem::path> completion;
    };
    std::optional<CatalogTheme> catalogTheme(std::string_view) const override { return std::nullopt; }
    std::string appShortVersion() const override { return "9.9"; }
    void install(const std::string& id, bool, Completion<std::filesystem::path> completion) override {
        installs.push_back({id, std::move(completion)});
    }
    void remove(const std::string&, std::function<void(std::exception_ptr)> completion) override { completion(nullptr); }
    // Finishes the oldest install of `id`; false when there is none.
    bool finish(const std::string& id) {
        for (auto it = installs.begin(); it != installs.end(); ++it) {
            if (it->id != id) continue;
            auto completion = std::move(it->completion);
            installs.erase(it);
            completion(std::filesystem::path("/packages") / id);
            return true;
        }
        return false;
    }
    std::vector<Install> installs;
};

}  // namespace zorvik::test
