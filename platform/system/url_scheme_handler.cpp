#include "platform/system/url_scheme_handler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/xdg_folders.h"
#include "platform/system/desktop_entry.h"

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

URLSchemeHandler::URLSchemeHandler(std::filesystem::path applicationsFolder, std::filesystem::path executable)
    : applicationsFolder_(std::move(applicationsFolder)), executable_(std::move(executable)) {}

std::optional<URLSchemeHandler> URLSchemeHandler::mainApp() {
    auto executable = currentExecutable();
    if (!executable) return std::nullopt;
    return URLSchemeHandler(xdgDataHome() / "applications", std::move(*executable));
}

std::string URLSchemeHandler::entryText() const {
    return "[Desktop Entry]\nType=Application\nName=Zorvik\nNoDisplay=true\nMimeType=x-scheme-handler/zorvik;\n"
           "StartupWMClass=zorvik\nExec=" +
           desktopExecValue(executable_) + " %u\n";
}

bool URLSchemeHandler::registerHandler() const {
    const bool written = writeDesktopEntry(entryFile(), entryText());
    // Also when an earlier launch wrote the entry while the tool was not installed yet.
    std::error_code error;
    if (written || !std::filesystem::exists(applicationsFolder_ / "mimeinfo.cache", error))
        runQuietly({"update-desktop-database", applicationsFolder_.string()});
    return written;
}

}  // namespace zorvik
