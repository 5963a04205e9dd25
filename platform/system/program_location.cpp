/*
 * Decides whether the executable runs installed. of() takes the executable's install prefix,
 * requires its share folder to hold the desktop entry as a regular file, and records that entry
 * only when one of the given data folders is that very share folder. current() passes
 * $XDG_DATA_HOME first, then $XDG_DATA_DIRS.
 */
#include "platform/system/program_location.h"

#include <system_error>
#include <utility>

#include "base/resources.h"
#include "base/xdg_folders.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_entry.h"

namespace zorvik {
namespace {

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // With an error code, a path that cannot be examined (a folder that does not exist) yields
    // false rather than throwing.
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace

ProgramLocation ProgramLocation::of(std::filesystem::path executable,
                                    const std::vector<std::filesystem::path>& dataFolders) {
    ProgramLocation location{std::move(executable), std::nullopt};
    const auto prefix = installPrefixOf(location.executable);
    if (!prefix) return location;
    const auto share = installedShareFolder(*prefix);
    const auto entry = share / "applications" / desktopEntryName();
    std::error_code error;
    // A failed check also returns false, leaving the program not installed.
    if (!std::filesystem::is_regular_file(entry, error)) return location;
    for (const auto& folder : dataFolders) {
        // Compared by file identity, so a symlinked or differently spelled path to the same share
        // folder still matches.
        if (sameFolder(folder, share)) {
            location.packageEntry = entry;
            break;
        }
    }
    return location;
}

std::optional<ProgramLocation> ProgramLocation::current() {
    auto executable = currentExecutable();
    if (!executable) return std::nullopt;
    std::vector<std::filesystem::path> folders{xdgDataHome()};
    for (auto& folder : xdgDataDirs()) folders.push_back(std::move(folder));
    return of(std::move(*executable), folders);
}

}  // namespace zorvik
