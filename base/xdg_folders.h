#pragma once

#include <filesystem>
#include <vector>

namespace zorvik {

// The user's XDG base folders: the variable when it holds an absolute path (a relative one is
// invalid and ignored), else the default under $HOME.
std::filesystem::path xdgConfigHome();  // $XDG_CONFIG_HOME, default ~/.config
std::filesystem::path xdgDataHome();    // $XDG_DATA_HOME, default ~/.local/share
std::filesystem::path xdgCacheHome();   // $XDG_CACHE_HOME, default ~/.cache

// The system's data folders, most important first: the absolute entries of $XDG_DATA_DIRS, or
// /usr/local/share and /usr/share when it is unset or holds none.
std::vector<std::filesystem::path> xdgDataDirs();

// The user's downloads folder: XDG_DOWNLOAD_DIR of "user-dirs.dirs" in the config home (a value
// "$HOME/..." or an absolute path), else ~/Downloads.
std::filesystem::path xdgDownloadFolder();

}  // namespace zorvik
