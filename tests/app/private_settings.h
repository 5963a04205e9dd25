#pragma once

// A settings store of the application's kind kept in a folder of its own, with a login item in
// that folder too, so tests and benchmarks that run the controller never write to a real home.

#include <filesystem>
#include <memory>

#include "app/living_settings.h"
#include "base/user_defaults.h"
#include "platform/system/login_item.h"
#include "helpers/temporary_folder.h"

namespace zorvik::test {

struct PrivateSettings {
    TemporaryFolder folder{"zorvik-settings"};
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder.path() / "defaults.json");

    // A store over these defaults, as a new launch would load it.
    std::unique_ptr<LivingSettings> load() const {
        return std::make_unique<LivingSettings>(
            *defaults, LoginItem(folder.path() / "autostart", std::filesystem::path("/usr/bin/zorvik")));
    }
};

}  // namespace zorvik::test
