/*
 * Lists, for the start's cleanup of leftover temporary files, the application's own folders and
 * the shared desktop folders it writes into, each shared one with a filter on the names it writes
 * there.
 */
#include "platform/system/leftover_folders.h"

#include <string>

#include "base/data_folder.h"
#include "base/user_defaults.h"
#include "base/xdg_folders.h"
#include "platform/system/application_id.h"

namespace zorvik {

std::vector<LeftoverFolder> applicationLeftoverFolders() {
    // Matches both the current and the earlier entry name, since either may have been written.
    const auto entry = [id = desktopEntryName()](std::string_view name) {
        return name == id || name == earlierDesktopEntryName;
    };
    const auto mimeAppsList = [](std::string_view name) {
        return name == "mimeapps.list" || name.ends_with("-mimeapps.list");
    };
    // The first three are the application's own folders; the shared ones filter names, the
    // applications folder also matching the older mimeapps.list place.
    return {
        {UserDefaults::standardFile().parent_path(), true, {}},
        {applicationDataFolder(), true, {}},
        {xdgCacheHome() / "zorvik", true, {}},
        {xdgConfigHome() / "autostart", false, entry},
        {xdgDataHome() / "applications", false,
         [entry](std::string_view name) { return entry(name) || name == "mimeapps.list"; }},
        {xdgConfigHome(), false, mimeAppsList},
    };
}

}  // namespace zorvik
