#pragma once

// An update service as a build without a feed has it (a check only sets the notice), keeping its
// switches in the test's store and its files in the test's folder. For binaries that link the
// support library.

#include <filesystem>
#include <memory>

#include "base/user_defaults.h"
#include "support/update_preferences_service.h"

namespace zorvik::test {

inline std::shared_ptr<UpdatePreferencesService> makeUpdatesWithoutFeed(UserDefaults& defaults,
                                                                         const std::filesystem::path& folder) {
    UpdatePreferencesService::Environment environment;
    environment.properties = ApplicationProperties({{"ZorvikUpdateFeedURL", ""}, {"ZorvikUpdatePublicKey", ""}});
    environment.defaults = &defaults;
    environment.cacheFolder = folder / "cache";
    environment.downloadsFolder = folder / "Downloads";
    return UpdatePreferencesService::make(std::move(environment));
}

}  // namespace zorvik::test
