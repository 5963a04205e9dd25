#pragma once

#include <filesystem>

namespace zorvik {

// The user's XDG base folders: the variable when it holds an absolute path (a relative one is
// invalid and ignored), else the default under $HOME.
std::filesystem::path xdgConfigHome();  // $XDG_CONFIG_HOME, default ~/.config
std::filesystem::path xdgDataHome();    // $XDG_DATA_HOME, default ~/.local/share

}  // namespace zorvik
