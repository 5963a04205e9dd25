#pragma once

// Where the running program sits, as the desktop sees it. Installed, the program runs from
// <prefix>/bin beside its data (<prefix>/share/zorvik) and its package's desktop entry
// (<prefix>/share/applications/<application id>.desktop), and the desktop searches <prefix>/share for
// applications ($XDG_DATA_HOME or one of $XDG_DATA_DIRS): that entry then shows Zorvik in the menu
// and opens its links, so nothing per user is written for them. Anywhere else (a build tree, a
// package unpacked into a folder the desktop does not search) the program registers itself per
// user.

#include <filesystem>
#include <optional>
#include <vector>

namespace zorvik {

struct ProgramLocation {
    std::filesystem::path executable;
    // The package's desktop entry when the program runs installed; none otherwise.
    std::optional<std::filesystem::path> packageEntry;

    bool installed() const { return packageEntry.has_value(); }

    // `executable` judged against the folders the desktop searches for applications (each
    // holding an "applications" folder).
    static ProgramLocation of(std::filesystem::path executable, const std::vector<std::filesystem::path>& dataFolders);
    // This process's executable against $XDG_DATA_HOME and $XDG_DATA_DIRS; none when the system
    // cannot tell where the executable is.
    static std::optional<ProgramLocation> current();
};

}  // namespace zorvik
