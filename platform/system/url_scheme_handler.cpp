#include "platform/system/url_scheme_handler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/xdg_folders.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/program_location.h"

extern char** environ;

namespace zorvik {
namespace {

// Runs the program found on PATH with the arguments, without a shell, and waits for it; a program
// that is not installed is no error.
void runQuietly(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

URLSchemeHandler::URLSchemeHandler(std::filesystem::path applicationsFolder, std::filesystem::path executable,
                                   bool packageHandlesLinks)
    : applicationsFolder_(std::move(applicationsFolder)),
      executable_(std::move(executable)),
      packageHandlesLinks_(packageHandlesLinks) {}

std::optional<URLSchemeHandler> URLSchemeHandler::mainApp() {
    auto location = ProgramLocation::current();
    if (!location) return std::nullopt;
    return URLSchemeHandler(xdgDataHome() / "applications", std::move(location->executable), location->installed());
}

std::string URLSchemeHandler::entryTextFor(const std::filesystem::path& program) {
    return "[Desktop Entry]\nType=Application\nName=Zorvik\nNoDisplay=true\nMimeType=x-scheme-handler/zorvik;\n"
           "StartupWMClass=zorvik\nExec=" +
           desktopExecValue(program) + " %u\n";
}

std::string URLSchemeHandler::entryText() const {
    return entryTextFor(executable_);
}

bool URLSchemeHandler::registerHandler() const {
    if (packageHandlesLinks_) {
        refreshCache(removeEntryOfOurs());
        return false;
    }
    const bool written = writeDesktopEntry(entryFile(), entryText());
    refreshCache(written);
    return written;
}

bool URLSchemeHandler::removeEntryOfOurs() const {
    const auto values = readDesktopEntry(entryFile());
    if (!values) return false;
    const auto exec = values->find("Exec");
    if (exec == values->end() || !exec->second.ends_with(" %u")) return false;
    const auto arguments = parseDesktopExecValue(exec->second.substr(0, exec->second.size() - 3));
    if (!arguments || arguments->size() != 1) return false;
    try {
        const Bytes text = readFileCapped(entryFile(), 64 * 1024);
        if (std::string(text.begin(), text.end()) != entryTextFor(arguments->front())) return false;
    } catch (const std::exception&) {
        return false;
    }
    std::filesystem::remove(entryFile());
    return true;
}

void URLSchemeHandler::refreshCache(bool changed) const {
    // Also when an earlier launch wrote the entry while the tool was not installed yet; a folder
    // we never wrote to is left alone.
    std::error_code error;
    if (!std::filesystem::is_directory(applicationsFolder_, error)) return;
    if (changed || (!packageHandlesLinks_ && !std::filesystem::exists(applicationsFolder_ / "mimeinfo.cache", error)))
        runQuietly({"update-desktop-database", applicationsFolder_.string()});
}

}  // namespace zorvik
