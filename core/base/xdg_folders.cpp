#include "core/base/xdg_folders.h"

#include <cstdlib>

namespace zorvik {
namespace {

std::filesystem::path xdgFolder(const char* variable, const char* underHome) {
    if (const char* xdg = std::getenv(variable); xdg != nullptr && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / underHome;
}

}  // namespace

std::filesystem::path xdgConfigHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path xdgDataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

}  // namespace zorvik
