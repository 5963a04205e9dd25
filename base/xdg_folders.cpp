#include "base/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/files.h"

namespace zorvik {
namespace {

// The file holds a line for each of a handful of folders.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// $HOME, else the account's home folder, else the root.
std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

std::filesystem::path xdgFolder(const char* variable, const char* underHome) {
    if (const char* xdg = std::getenv(variable); xdg != nullptr && *xdg == '/') return xdg;
    return homeFolder() / underHome;
}

// One line of "user-dirs.dirs": NAME="$HOME/sub" or NAME="/absolute". The file is shell syntax,
// but its writer only ever produces these two forms; anything else is ignored.
std::optional<std::filesystem::path> userDirsValue(const std::string& line, const std::string& name) {
    const std::string prefix = name + "=\"";
    if (!line.starts_with(prefix) || !line.ends_with('"') || line.size() < prefix.size() + 1) return std::nullopt;
    const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.find_first_of("\"\\`") != std::string::npos) return std::nullopt;
    if (value == "$HOME") return homeFolder();
    if (value.starts_with("$HOME/")) return homeFolder() / value.substr(6);
    if (value.starts_with('/')) return value;
    return std::nullopt;
}

}  // namespace

std::filesystem::path xdgConfigHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path xdgDataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path xdgCacheHome() {
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

std::vector<std::filesystem::path> xdgDataDirs() {
    std::vector<std::filesystem::path> folders;
    if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs != nullptr) {
        std::string_view rest = dirs;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (entry.starts_with('/')) folders.emplace_back(entry);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (folders.empty()) folders = {"/usr/local/share", "/usr/share"};
    return folders;
}

std::filesystem::path xdgDownloadFolder() {
    // Read on the main thread: through the shared reader, which refuses a FIFO or a device in the
    // file's place at once instead of waiting on it.
    std::string text;
    try {
        const Bytes bytes = readFileCapped(xdgConfigHome() / "user-dirs.dirs", kMaxUserDirsBytes);
        text.assign(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        // Missing or unreadable: as without the file.
    }
    std::optional<std::filesystem::path> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto value = userDirsValue(line, "XDG_DOWNLOAD_DIR")) found = std::move(value);
    // A value that names the home folder itself means the user has no downloads folder; files
    // still go to a folder of their own rather than into the home.
    if (found && *found != homeFolder()) return *found;
    return homeFolder() / "Downloads";
}

}  // namespace zorvik
